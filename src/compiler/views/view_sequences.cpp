// Forms that build lists of views: `for` maps a body over a vector, with
// an optional key per item; `when` gives its body's children or nothing;
// `views` groups child lines into one list.
#include <string>
#include <vector>

#include "compiler/lowering/lowering_support.h"
#include "compiler/types/type_text.h"
#include "compiler/views/view_forms.h"
#include "phase0/syntax/syntax_clone.h"

namespace tavrine::compiler {

namespace {

using bytecode::Opcode;
using phase0::Form;
using phase0::Term;
using phase0::TermKind;

// Only keyed `for` writes this head; no written name begins with NUL.
const std::string& viewKeyHead() {
  // The length is passed because the literal starts with NUL: read as a plain C string it would
  // come out empty. One NUL and the eight characters of `view-key` make 9.
  static const std::string head("\0view-key", 9);
  return head;
}

bool isPath(const Term& t, std::string_view text) { return t.kind == TermKind::Path && t.text == text; }

}  // namespace

// Wraps the written body in a generated one-parameter `fn`, compiles that as an anonymous function
// and emits MAP to run it over the collection. With a key, the body first goes inside a
// viewKeyHead() form, in the shape compileViewKey checks: head, key term, body as children.
Expected<Reg> functionBuilder::compileFor(const Form& form) {
  viewNesting nesting;
  if (auto deep = nesting.check(*this, form); !deep) return std::unexpected(deep.error());
  const auto& terms = form.terms;
  // Four terms are `for item in values`; six add the keyword and its term, as in `for row in rows
  // :key row.id`. Five terms, a key without a value, are refused here, so terms[4] and terms[5]
  // can be read below once `keyed` is true.
  if ((terms.size() != 4 && terms.size() != 6) || terms[1].kind != TermKind::Path || !isPath(terms[2], "in") ||
      form.children.empty())
    return fail(form.span, "for uses `for item in values` followed by a view body");
  const bool keyed = terms.size() == 6;
  if (keyed && (terms[4].kind != TermKind::Keyword || terms[4].text != "key"))
    return fail(terms[4].span, "for supports only the :key property");

  auto collection = compileTermTail(terms[3], false);
  if (!collection) return collection;
  if (!constrainRegisterKind(*collection, valueKind::Vector))
    return fail(terms[3].span, "for collection must be Vector, got " +
                                   diagnosticType(kindOf(*collection), recordOf(*collection), variantOf(*collection)));

  // The parameter is a clone because it may be rewritten below, and the written term must stay as
  // it is for a later lowering. When the collection's element type is known, the clone becomes an
  // annotation carrying that type; otherwise it stays a bare name.
  Term parameter = phase0::cloneTerm(terms[1]);
  if (auto type = registerTypeName(*collection))
    if (auto element = vectorElementTypeName(*type)) {
      parameter.kind = TermKind::Annotation;
      parameter.clearPartList();
      parameter.details().typeName.clear();
      parameter.details().typeName.push_back(*element);
    }

  // Declared ahead of the loans so that its destructor hands the body back on every return below,
  // failures included.
  viewForms made;
  std::vector<Term> parameters;
  parameters.push_back(std::move(parameter));
  Form& fn = made.functionForm(form.span, std::move(parameters));
  // functionForm puts everything at the span of the whole `for`; the parameter vector is moved to
  // the span of the written item name.
  fn.terms[1].span = terms[1].span;
  if (keyed) {
    // The key term goes inside the function, where the item parameter is in scope, so it is
    // evaluated per item and not once for the loop.
    Form& item = fn.children.emplace_back();
    item.span = form.span;
    item.terms.push_back(pathTerm(viewKeyHead(), form.span));
    item.terms.push_back(phase0::cloneTerm(terms[5]));
    made.lendChildren(form, item.children);
  } else {
    made.lendChildren(form, fn.children);
  }
  // The body is still on loan here: form.children stays empty until `made` goes away, so nothing
  // from here on may read it.
  auto function = compileAnonymousFunction(fn, false);
  if (!function) return function;

  auto mapped = allocateRegister(form.span);
  if (!mapped) return mapped;
  forgetRegisterMetadata(*this, *mapped);
  setKind(*mapped, valueKind::Vector);
  emit(Opcode::MAP, *mapped, *function, *collection, 0, form.span);
  if (!keyed) return *mapped;

  // In the keyed case MAP has collected what compileViewKey returns, one `keyed-views` dictionary
  // per item. They are wrapped again, so a keyed `for` yields a dictionary and an unkeyed one a
  // plain Vector.
  const runtimeField fields[] = {{"items", *mapped}};
  auto sequence = makeRuntimeDictionary("keyed-sequence", fields, form.span);
  if (!sequence) return sequence;
  forgetRegisterMetadata(*this, *sequence);
  return *sequence;
}

Expected<Reg> functionBuilder::compileViewKey(const Form& form) {
  viewNesting nesting;
  if (auto deep = nesting.check(*this, form); !deep) return std::unexpected(deep.error());
  if (form.terms.size() != 2 || form.children.empty())
    return fail(form.span, "internal keyed view requires a key and body");
  // The body is compiled before the key, so its code also comes first in the function.
  auto value = compileBlock(std::span<const Form>(form.children), false);
  if (!value) return value;
  const valueKind v = kindOf(*value);
  // Untyped passes because the kind is not known while compiling; a known kind must be one of the
  // two. The key test below works the same way.
  if (v != valueKind::Untyped && v != valueKind::Vector && v != valueKind::View)
    return fail(form.span, "for :key body must produce View or Views");
  auto key = compileTermTail(form.terms[1], false);
  if (!key) return key;
  const valueKind k = kindOf(*key);
  if (k != valueKind::Untyped && k != valueKind::Int && k != valueKind::String)
    return fail(form.terms[1].span, "for :key must be String or Int");
  const runtimeField fields[] = {{"key", *key}, {"value", *value}};
  auto item = makeRuntimeDictionary("keyed-views", fields, form.span);
  if (!item) return item;
  forgetRegisterMetadata(*this, *item);
  return *item;
}

// Accepts two shapes: the condition on the head line with the children as body, or a bare `when`
// whose first child is the condition and whose other children are the body. In both the body has
// at least one line.
Expected<Reg> functionBuilder::compileWhen(const Form& form) {
  viewNesting nesting;
  if (auto deep = nesting.check(*this, form); !deep) return std::unexpected(deep.error());
  const Term* conditionTerm = nullptr;
  const Form* conditionForm = nullptr;
  std::vector<expression> body;
  if (form.terms.size() == 2 && !form.children.empty()) {
    conditionTerm = &form.terms[1];
    for (const Form& line : form.children) body.push_back(expression{nullptr, &line});
  } else if (form.terms.size() == 1 && form.children.size() >= 2) {
    conditionForm = &form.children.front();
    for (size_t i = 1; i < form.children.size(); ++i) body.push_back(expression{nullptr, &form.children[i]});
  } else {
    return fail(form.span, "when requires a condition and body");
  }

  auto condition = compileExpressionTail(conditionTerm, conditionForm, false);
  if (!condition) return condition;
  if (!constrainRegisterKind(*condition, valueKind::Bool)) return fail(form.span, "when condition must be Bool");
  // One register is reserved before the branch, so both paths leave their vector in the same
  // place.
  auto result = allocateRegister(form.span);
  if (!result) return result;
  forgetRegisterMetadata(*this, *result);

  // Jump targets are unknown when the jumps are emitted, so their positions are kept and Imm is
  // filled in later. If JUMP_FALSE is at 10 and the closing JUMP at 15, the first gets 16, where
  // the empty vector is made; with MAKE_VECTOR at 16 and MOVE at 17, the second gets 18.
  const size_t skip = code.size();
  emit(Opcode::JUMP_FALSE, *condition, 0, 0, 0, form.span);
  auto children = compileIsolatedViewVector(body, "when", form.span);
  if (!children) return children;
  emit(Opcode::MOVE, *result, *children, 0, 0, form.span);
  const size_t done = code.size();
  emit(Opcode::JUMP, 0, 0, 0, 0, form.span);
  code[skip].Imm = static_cast<int32_t>(code.size());

  auto empty = allocateRegister(form.span);
  if (!empty) return empty;
  forgetRegisterMetadata(*this, *empty);
  setKind(*empty, valueKind::Vector);
  emit(Opcode::MAKE_VECTOR, *empty, 0, 1, 0, form.span);
  emit(Opcode::MOVE, *result, *empty, 0, 0, form.span);
  code[done].Imm = static_cast<int32_t>(code.size());
  // Set once both paths have written the register, since each of them stores a vector.
  setKind(*result, valueKind::Vector);
  return *result;
}

// An empty body is not refused here: it reaches compileIsolatedViewVector as an empty list.
Expected<Reg> functionBuilder::compileViews(const Form& form) {
  viewNesting nesting;
  if (auto deep = nesting.check(*this, form); !deep) return std::unexpected(deep.error());
  if (form.terms.size() != 1) return fail(form.span, "views accepts only an indented body");
  std::vector<expression> lines;
  lines.reserve(form.children.size());
  for (const Form& line : form.children) lines.push_back(expression{nullptr, &line});
  auto sequence = compileIsolatedViewVector(lines, "views", form.span);
  // Held as a vector, but typed as what it is: a run of views, which the
  // collection builtins refuse as the checking road does.
  if (sequence) rememberRegisterType(*sequence, "Views");
  return sequence;
}

}  // namespace tavrine::compiler
