// The string builtins, interpolated strings, and the string constants that
// other lowerings load. `upper` and `lower` of a constant string fold with
// the machine's own case mapping and `trim` with its White_Space trim, so a
// folded program reads what the unfolded one would compute.
#include "compiler/function_builder.h"
#include "compiler/lowering/expression_support.h"
#include "compiler/program_compiler.h"
#include "compiler/types/type_text.h"
#include "support/unicode.h"
#include "value/strings.h"

namespace tavrine::compiler {

using bytecode::Opcode;
using phase0::Form;
using phase0::Term;
using phase0::TermKind;

// Lowers string constants, interpolation and the string builtins to register instructions. An
// operand is compiled first, then checked or unboxed to String, or boxed where it is to be turned
// into text, and the operation writes its result to a register. Joins also need their pieces side
// by side, because CONCAT_STRING takes a first register and a count. A failed step returns its
// error at once, which ends the lowering of the whole expression.
Expected<Reg> functionBuilder::emitStringConstant(const std::string& text, const phase0::Span& span) {
  auto r = allocateRegister(span);
  if (!r) return r;
  int32_t index = addConstant(bytecode::Constant::string(text));
  setKind(*r, valueKind::String);
  emit(Opcode::LOAD_CONST, *r, 0, 0, index, span);
  return *r;
}

// Works from the inside out through nested calls: for (upper (trim " ab ")) the recursion reaches
// the literal, trim gives "ab" and upper gives "AB". Exactly one argument is accepted, as a term
// on the same form. Nothing is returned when any level is not constant, and the caller then emits
// the ordinary instructions.
std::optional<std::string> constantStringExpression(const Term* term, const Form* form) {
  if (term) {
    if (term->kind == TermKind::String && term->stringParts().empty()) return term->text;
    if (term->kind != TermKind::Group || !term->expr) return std::nullopt;
    // A group replaces whatever form was passed in, so from here both kinds of input are handled
    // alike.
    form = term->expr.get();
  }
  if (!form || form->terms.size() != 2 || !form->children.empty()) return std::nullopt;
  auto inner = constantStringExpression(&form->terms[1], nullptr);
  if (!inner) return std::nullopt;
  std::string_view head = form->Head();
  if (head == "trim") return std::string(unicode::trimSpace(*inner));
  if (head == "lower") return value::caseMappedText(*inner, false);
  if (head == "upper") return value::caseMappedText(*inner, true);
  return std::nullopt;
}

// Unlike constantStringExpression this folds no calls; it accepts a literal alone or a form
// holding just that literal.
std::optional<std::string> literalStringExpression(const expression& e) {
  const Term* term = e.term;
  if (!term && e.form && e.form->terms.size() == 1 && e.form->children.empty()) term = &e.form->terms[0];
  if (term && term->kind == TermKind::String && term->stringParts().empty()) return term->text;
  return std::nullopt;
}

// For text, a value and more text, the pieces are a constant, a stringified value and a constant,
// joined in source order by one CONCAT_STRING.
Expected<Reg> functionBuilder::compileInterpolatedString(const Term& term) {
  std::vector<Reg> pieces;
  pieces.reserve(term.stringParts().size());
  for (const phase0::StringPart& part : term.stringParts()) {
    if (!part.expr) {
      auto r = emitStringConstant(part.text, part.span);
      if (!r) return r;
      pieces.push_back(*r);
      continue;
    }
    auto v = compileFormTail(*part.expr, false);
    if (!v) return v;
    auto boxed = boxDynamic(*v, valueKind::Any, part.span);
    if (!boxed) return boxed;
    Reg destination = *boxed;
    // When boxing hands back the same register, it may be a local's own, since a name lowers to
    // its binding's register. Writing the text there would overwrite the local, so a fresh
    // register takes it. A register made by boxing can be reused.
    if (*boxed == *v) {
      auto fresh = allocateRegister(part.span);
      if (!fresh) return fresh;
      destination = *fresh;
    }
    setKind(destination, valueKind::String);
    // A reused register still carries the facts of the boxed value; they are dropped because it
    // now holds a plain String.
    registerDynamic.set(destination, false);
    registerRecords.erase(destination);
    registerVariants.erase(destination);
    registerTypes[destination].clear();
    registerTemplates[destination].clear();
    emit(Opcode::DYNAMIC_STRINGIFY, destination, *boxed, 0, 0, part.span);
    pieces.push_back(destination);
  }
  // The pieces sit wherever their lowering left them, so they are copied into neighbouring
  // registers first.
  auto window = copyRegisterWindow(pieces, term.span);
  if (!window) return window;
  auto result = allocateRegister(term.span);
  if (!result) return result;
  setKind(*result, valueKind::String);
  emit(Opcode::CONCAT_STRING, *result, *window, 0, static_cast<int32_t>(pieces.size()), term.span);
  return *result;
}

Expected<Reg> functionBuilder::compileStringify(const Form& form, expressions args) {
  if (args.size() != 1) return fail(form.span, headWord(form) + " expects exactly one argument");
  auto r = compileExpression(args[0]);
  if (!r) return r;
  // DYNAMIC_STRINGIFY reads the dynamic form, so a value of a static kind is boxed before it.
  auto boxed = boxDynamic(*r, valueKind::Any, expressionSpan(args[0]));
  if (!boxed) return boxed;
  auto result = allocateRegister(form.span);
  if (!result) return result;
  setKind(*result, valueKind::String);
  emit(Opcode::DYNAMIC_STRINGIFY, *result, *boxed, 0, 0, form.span);
  return *result;
}

// Runs in two passes: first every argument is evaluated and checked in order, then the values are
// moved into one window. Evaluating straight into the window would let an argument's temporaries
// fall between its registers.
Expected<Reg> functionBuilder::compileConcat(const Form& form, expressions args) {
  std::vector<Reg> parts;
  parts.reserve(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    // Once an argument's value is in hand its temporaries are given back
    // (when the function reuses registers), so nested concats cost no more
    // registers than the values still live.
    const int mark = nextRegister;
    auto r = compileExpression(args[i]);
    if (!r) return r;
    // A boxed value goes in as it is: CONCAT_STRING tests every part's
    // text itself, and fails as concat, at the call, where an unboxing
    // would fail in its own words at the argument.
    const bool boxed = registerDynamic.has(*r) && constrainRegisterKind(*r, valueKind::String);
    auto s = boxed ? Expected<Reg>(*r)
                   : checkedOperand(*this, *r, valueKind::String, args[i],
                                    "argument " + std::to_string(i + 1) + " to concat", "String");
    if (!s) return s;
    // The value may be moved when temporaries are given back, so the register returned here is the
    // one to keep.
    parts.push_back(settleTemporary(mark, *s, expressionSpan(args[i])));
  }
  Reg window = 0;
  // Nothing else is allocated in this loop, which keeps the window unbroken: three parts starting
  // at register 9 take 9, 10 and 11, and the result comes after them. With no arguments both
  // window and count are 0.
  for (size_t i = 0; i < parts.size(); ++i) {
    auto w = allocateRegister(form.span);
    if (!w) return w;
    if (i == 0) window = *w;
    setKind(*w, valueKind::String);
    emit(Opcode::MOVE, *w, parts[i], 0, 0, form.span);
  }
  auto result = allocateRegister(form.span);
  if (!result) return result;
  setKind(*result, valueKind::String);
  emit(Opcode::CONCAT_STRING, *result, window, 0, static_cast<int32_t>(parts.size()), form.span);
  return *result;
}

Expected<Reg> functionBuilder::compileStringUnary(const Form& form, expressions args, Opcode op) {
  std::string head = headWord(form);
  if (args.size() != 1) return fail(form.span, head + " expects exactly one argument");
  // Folding starts only at upper and lower. A trim on its own is emitted as an instruction, while
  // a trim inside one of them is folded along with it.
  if ((op == Opcode::STRING_UPPER || op == Opcode::STRING_LOWER) && program->options.foldConstants) {
    // The helper has folded the argument alone; the outer case mapping is applied here.
    if (auto text = constantStringExpression(args[0].term, args[0].form))
      return emitStringConstant(value::caseMappedText(*text, op == Opcode::STRING_UPPER), form.span);
  }
  auto r = compileExpression(args[0]);
  if (!r) return r;
  auto s = checkedOperand(*this, *r, valueKind::String, args[0], "argument 1 to " + head, "String");
  if (!s) return s;
  auto result = allocateRegister(form.span);
  if (!result) return result;
  setKind(*result, valueKind::String);
  emit(op, *result, *s, 0, 0, form.span);
  return *result;
}

Expected<Reg> functionBuilder::compileStringBinary(const Form& form, expressions args, Opcode op, valueKind first,
                                                   valueKind second, valueKind resultKind) {
  std::string head = headWord(form);
  if (args.size() != 2) return fail(form.span, head + " expects exactly two arguments");
  // Both arguments are evaluated before either is checked.
  auto operands = compileArguments(*this, args);
  if (!operands) return std::unexpected(operands.error());
  Reg r1 = (*operands)[0];
  Reg r2 = (*operands)[1];
  // Both kinds are settled before any unboxing is emitted, so a mismatch in the second argument is
  // refused without code to unbox the first.
  if (!constrainRegisterKind(r1, first))
    return failWith(valueTypeProblem(expressionSpan(args[0]), "argument 1 to " + head, diagnosticType(first, {}, {}), r1));
  if (!constrainRegisterKind(r2, second))
    return failWith(
        valueTypeProblem(expressionSpan(args[1]), "argument 2 to " + head, diagnosticType(second, {}, {}), r2));
  auto s1 = unboxDynamic(r1, first, expressionSpan(args[0]));
  if (!s1) return s1;
  auto s2 = unboxDynamic(r2, second, expressionSpan(args[1]));
  if (!s2) return s2;
  auto result = allocateRegister(form.span);
  if (!result) return result;
  setKind(*result, resultKind);
  // The kind alone would not tell what a split yields, so the element type is recorded for later
  // lowerings.
  if (op == Opcode::STRING_SPLIT) setRegisterType(*result, "Vector<String>");
  emit(op, *result, *s1, *s2, 0, form.span);
  return *result;
}

Expected<Reg> functionBuilder::compileStringReplace(const Form& form, expressions args) {
  if (args.size() != 3) return fail(form.span, "replace expects exactly three arguments");
  Reg s[3];
  // Each argument is checked right after it is evaluated, so a wrong first argument is reported
  // before the second is compiled.
  for (size_t i = 0; i < 3; ++i) {
    auto r = compileExpression(args[i]);
    if (!r) return r;
    auto checked =
        checkedOperand(*this, *r, valueKind::String, args[i], "argument " + std::to_string(i + 1) + " to replace", "String");
    if (!checked) return checked;
    s[i] = *checked;
  }
  auto result = allocateRegister(form.span);
  if (!result) return result;
  setKind(*result, valueKind::String);
  // The third operand register goes in the place where other instructions carry a constant index
  // or a count.
  emit(Opcode::STRING_REPLACE, *result, s[0], s[1], s[2], form.span);
  return *result;
}

}  // namespace tavrine::compiler
