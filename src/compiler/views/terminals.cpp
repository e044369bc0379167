// Character screens: `terminal` with drawing lines, `workspace` with a tree
// of `pane` and `split` surfaces, each a tagged dictionary whose fields
// stand in the order the machine's compact forms expect; drawings are one
// MAKE_TERMINAL_DRAW each.
#include <string>
#include <vector>

#include "compiler/lowering/lowering_support.h"
#include "compiler/views/view_forms.h"

namespace tavrine::compiler {

namespace {

using bytecode::Opcode;
using phase0::Form;
using phase0::Span;
using phase0::Term;

constexpr int32_t kDrawText = 0;
constexpr int32_t kDrawGlyph = 1;
constexpr int32_t kDrawCursor = 2;

// The kind takes bits 0 to 7, the color register bits 8 to 15 and the content register bits 16 to
// 23. Registers end at 255, so neither spills into its neighbour: kind 1, color 5 and content 9
// give 1 + 1280 + 589824 = 591105.
int32_t packDrawing(int32_t kind, Reg color, Reg content) {
  return kind | (static_cast<int32_t>(color) << 8) | (static_cast<int32_t>(content) << 16);
}

// Result, x and y fill three of the instruction's four operands, so the rest share the last.
// Content comes before color here but after it in packDrawing, and as both are registers a swap
// would compile unnoticed.
Expected<Reg> emitDrawing(functionBuilder& b, int32_t kind, Reg x, Reg y, Reg content, Reg color, const Span& span) {
  auto r = b.allocateRegister(span);
  if (!r) return r;
  forgetRegisterMetadata(b, *r);
  b.setKind(*r, valueKind::TerminalDraw);
  b.emit(Opcode::MAKE_TERMINAL_DRAW, *r, x, y, packDrawing(kind, color, content), span);
  return *r;
}

// Compiles the second and third terms; the caller checks them.
Expected<std::pair<Reg, Reg>> operandPair(functionBuilder& b, const Form& form) {
  auto width = b.compileTermTail(form.terms[1], false);
  if (!width) return std::unexpected(width.error());
  auto height = b.compileTermTail(form.terms[2], false);
  if (!height) return std::unexpected(height.error());
  return std::pair{*width, *height};
}

// The caller's kind is set on the finished dictionary; it is how later checks tell a Terminal from
// a TerminalLayout, though both are built as dictionaries.
Expected<Reg> taggedResult(functionBuilder& b, const std::string& kind, std::span<const runtimeField> fields,
                           valueKind result, const Span& span) {
  auto d = b.makeRuntimeDictionary(kind, fields, span);
  if (!d) return d;
  b.setKind(*d, result);
  return *d;
}

}  // namespace

// The field values must already sit in registers; only the tag and the key names are emitted here.
// The pairs run key, value, key, value, with the tag first and the fields after it in the caller's
// order.
Expected<Reg> functionBuilder::makeRuntimeDictionary(const std::string& kind, std::span<const runtimeField> fields,
                                                     const Span& span) {
  auto kindName = emitStringConstant(kind, span);
  if (!kindName) return kindName;
  std::vector<Reg> pairs;
  pairs.reserve(2 * (fields.size() + 1));
  auto tagKey = emitStringConstant("$tavrine", span);
  if (!tagKey) return tagKey;
  pairs.push_back(*tagKey);
  pairs.push_back(*kindName);
  for (const runtimeField& f : fields) {
    auto key = emitStringConstant(f.name, span);
    if (!key) return key;
    pairs.push_back(*key);
    pairs.push_back(f.value);
  }
  // The count is of pairs, not registers: three fields and the tag make 4 pairs in 8 registers.
  return makeDictionary(pairs, static_cast<int>(fields.size() + 1), span);
}

Expected<Reg> functionBuilder::compileTerminal(const Form& form) {
  viewNesting nesting;
  if (auto deep = nesting.check(*this, form); !deep) return std::unexpected(deep.error());
  if (form.terms.size() != 3) return fail(form.span, "terminal requires width and height");
  auto size = operandPair(*this, form);
  if (!size) return std::unexpected(size.error());
  // Both dimensions are checked before any drawing line is compiled, so a wrong size is reported
  // ahead of errors in the drawings.
  if (!constrainRegisterKind(size->first, valueKind::Int))
    return fail(form.terms[1].span, "terminal dimensions must be Int");
  if (!constrainRegisterKind(size->second, valueKind::Int))
    return fail(form.terms[2].span, "terminal dimensions must be Int");

  std::vector<Reg> drawings;
  drawings.reserve(form.children.size());
  for (const Form& line : form.children) {
    auto r = compileFormTail(line, false);
    if (!r) return r;
    const valueKind k = kindOf(*r);
    // A line may be any expression, so an Untyped result is let through; a known kind other than
    // TerminalDraw is refused, and so is Any.
    if (k != valueKind::Untyped && k != valueKind::TerminalDraw)
      return fail(line.span, "terminal children must be text or glyph drawing forms");
    drawings.push_back(*r);
  }
  // MAKE_VECTOR reads neighbouring registers from a base and a count, but the drawings may lie
  // apart, since the operands of each take registers in between. Hence the copy into one window.
  auto window = copyRegisterWindow(drawings, form.span);
  if (!window) return window;
  auto draws = allocateRegister(form.span);
  if (!draws) return draws;
  forgetRegisterMetadata(*this, *draws);
  setKind(*draws, valueKind::Vector);
  emit(Opcode::MAKE_VECTOR, *draws, *window, 1, static_cast<int32_t>(drawings.size()), form.span);

  const runtimeField fields[] = {{"width", size->first}, {"height", size->second}, {"draws", *draws}};
  return taggedResult(*this, "terminal", fields, valueKind::Terminal, form.span);
}

// Serves text and glyph alike, as both take the same four operands; only the drawing kind differs.
Expected<Reg> functionBuilder::compileTerminalDrawing(const Form& form) {
  const std::string& head = form.terms.front().text;
  if (form.terms.size() != 5 || !form.children.empty())
    return fail(form.span, head + " expects x, y, content, and color");
  // In the order of the written operands: x, y, content, color. Index i belongs to term i + 1,
  // because term 0 is the head, so a failure at i = 2 is reported as argument 3, a String.
  constexpr valueKind wanted[] = {valueKind::Int, valueKind::Int, valueKind::String, valueKind::String};
  Reg operands[4];
  for (size_t i = 0; i < 4; ++i) {
    const Term& term = form.terms[i + 1];
    auto r = compileTermTail(term, false);
    if (!r) return r;
    if (!constrainRegisterKind(*r, wanted[i]))
      return failWith(valueTypeProblem(term.span, "argument " + std::to_string(i + 1) + " to " + head,
                                       wanted[i] == valueKind::Int ? "Int" : "String", *r));
    operands[i] = *r;
  }
  return emitDrawing(*this, head == "glyph" ? kDrawGlyph : kDrawText, operands[0], operands[1], operands[2],
                     operands[3], form.span);
}

Expected<Reg> functionBuilder::compileTerminalCursor(const Form& form) {
  if (form.terms.size() != 3 || !form.children.empty()) return fail(form.span, "cursor expects x and y");
  auto at = operandPair(*this, form);
  if (!at) return std::unexpected(at.error());
  if (!constrainRegisterKind(at->first, valueKind::Int) || !constrainRegisterKind(at->second, valueKind::Int))
    return fail(form.span, "cursor expects Int, Int");
  // A cursor form names no content or color, yet the instruction carries a register for each, so
  // two constants fill them. They are emitted only after both coordinates pass their check.
  auto shape = emitStringConstant("block", form.span);
  if (!shape) return shape;
  auto color = emitStringConstant("white", form.span);
  if (!color) return color;
  return emitDrawing(*this, kDrawCursor, at->first, at->second, *shape, *color, form.span);
}

// Takes exactly one surface; several are combined by nesting splits under it. The result has the
// kind Terminal, not TerminalLayout, so it meets the kind check on a pane's content.
Expected<Reg> functionBuilder::compileWorkspace(const Form& form) {
  viewNesting nesting;
  if (auto deep = nesting.check(*this, form); !deep) return std::unexpected(deep.error());
  if (form.terms.size() != 3 || form.children.size() != 1)
    return fail(form.span, "workspace requires width, height, and one pane or split");
  auto size = operandPair(*this, form);
  if (!size) return std::unexpected(size.error());
  if (!constrainRegisterKind(size->first, valueKind::Int) || !constrainRegisterKind(size->second, valueKind::Int))
    return fail(form.span, "workspace dimensions must be Int");
  auto root = compileTerminalLayout(form.children.front());
  if (!root) return root;
  const runtimeField fields[] = {{"width", size->first}, {"height", size->second}, {"root", *root}};
  return taggedResult(*this, "workspace", fields, valueKind::Terminal, form.span);
}

// Calls itself for both halves of a split and ends at panes, whose content is compiled as an
// ordinary form. The depth check is made at each level, before the recursion goes further.
Expected<Reg> functionBuilder::compileTerminalLayout(const Form& form) {
  // Splits nest to any depth in this one function.
  viewNesting nesting;
  if (auto deep = nesting.check(*this, form); !deep) return std::unexpected(deep.error());
  const std::string_view head = form.Head();
  if (head == "pane") {
    if (form.terms.size() != 3 || form.children.size() != 1)
      return fail(form.span, "pane requires id, title, and one terminal child");
    auto labels = operandPair(*this, form);
    if (!labels) return std::unexpected(labels.error());
    const Form& child = form.children.front();
    auto content = compileFormTail(child, false);
    if (!content) return content;
    if (!constrainRegisterKind(labels->first, valueKind::String) ||
        !constrainRegisterKind(labels->second, valueKind::String))
      return fail(form.span, "pane id and title must be Strings");
    // Untyped and Any pass as well. A register known to be a TerminalLayout does not, so a pane
    // holds a screen and not another surface.
    if (!accepts(kindOf(*content), valueKind::Terminal)) return fail(child.span, "pane content must return Terminal");
    const runtimeField fields[] = {{"id", labels->first}, {"title", labels->second}, {"content", *content}};
    return taggedResult(*this, "terminal-pane", fields, valueKind::TerminalLayout, form.span);
  }
  if (head == "split") {
    if (form.terms.size() != 3 || form.children.size() != 2)
      return fail(form.span, "split requires direction, first size, and two surfaces");
    auto shape = operandPair(*this, form);
    if (!shape) return std::unexpected(shape.error());
    if (!constrainRegisterKind(shape->first, valueKind::String) ||
        !constrainRegisterKind(shape->second, valueKind::Int))
      return fail(form.span, "split direction must be String and size must be Int");
    // The first half is complete before the second starts. A split of a pane and an inner split of
    // two panes gives a terminal-split whose second field is another terminal-split.
    auto first = compileTerminalLayout(form.children[0]);
    if (!first) return first;
    auto second = compileTerminalLayout(form.children[1]);
    if (!second) return second;
    const runtimeField fields[] = {
        {"direction", shape->first}, {"size", shape->second}, {"first", *first}, {"second", *second}};
    return taggedResult(*this, "terminal-split", fields, valueKind::TerminalLayout, form.span);
  }
  return fail(form.span, "workspace surfaces must be pane or split");
}

}  // namespace tavrine::compiler
