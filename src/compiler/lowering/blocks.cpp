// Blocks, `let` lines and `let` expressions, parameters and vector
// destructuring. A binding never copies: the name stands for the register
// that holds the value (or for its unboxed copy).
#include <array>
#include <string_view>

#include "compiler/function_builder.h"
#include "compiler/lowering/binding_liveness.h"
#include "compiler/lowering/lowering_support.h"
#include "compiler/program_compiler.h"
#include "compiler/types/type_text.h"
#include "phase0/syntax/structure_messages.h"
#include "support/diagnostic_codes.h"

namespace tavrine::compiler {

namespace {

using bytecode::Opcode;
using phase0::Form;
using phase0::Term;
using phase0::TermKind;

// The forms allowed after `let`: a plain name, a name with a type, or a vector pattern.
bool bindingTerm(const Term& t) {
  return t.kind == TermKind::Path || t.kind == TermKind::Annotation || t.kind == TermKind::Vector;
}

// The two overloads let lowerBlock serve both spans of forms and spans of pointers to forms.
const Form& formOf(const Form& f) { return f; }
const Form& formOf(const Form* f) { return *f; }

// A body that ends in a `let`: the checking road's diagnostic, with its
// code, so that every road reports it alike.
std::unexpected<Failure> missingResult(functionBuilder& b, const Form& let) {
  Failure failure = b.problem(let.span, phase0::missingResultMessage(let));
  // Only a compile error can carry a diagnostic; another kind of failure is returned as it is.
  if (Error* e = failure.compileError()) {
    auto d = std::make_shared<phase0::Diagnostic>();
    d->code = diag::kMissingResult;
    d->path = e->Path;
    d->message = e->Message;
    d->primary = let.span;
    e->Detail = std::move(d);
  }
  return std::unexpected(std::move(failure));
}

template <class FormRef>
Expected<Reg> lowerBlock(functionBuilder& b, std::span<FormRef> forms, bool tail, bool ownScope) {
  // An empty block has no form to point at, hence the empty span.
  if (forms.empty()) return b.fail(phase0::Span{}, "block must end with an expression");
  // A block in tail position ends its function's work, and a block with a
  // scope of its own ends its bindings' lives, so a binding no later form of
  // it reads is dead after its last reader: when the function is short of
  // registers, such bindings give theirs back. The block's own registers
  // begin above every register in use when it starts, so what an enclosing
  // expression still holds (an argument already made) never moves.
  const bool compacts = b.reuseRegisters && (tail || ownScope) && forms.size() > 2;
  // Must be taken before the first form is lowered: the block's own `let` lines would otherwise
  // raise the base above the very registers it wants back.
  const int base = compacts ? blockBindingBase(b) : 0;
  // The word uses are collected once for the whole block, under the same indexes as the loop
  // below.
  const blockNameUses uses = compacts ? readBlockNameUses(forms) : blockNameUses{{}, false};
  Reg last = 0;
  for (size_t i = 0; i < forms.size(); ++i) {
    // Checked before each form, so a stopped compilation ends between forms instead of running
    // through the rest of the block.
    if (auto stopped = b.program->contextError()) return failWith(std::move(*stopped));
    const Form& form = formOf(forms[i]);
    const bool isLast = i + 1 == forms.size();
    if (form.Head() == "let") {
      if (isLast) return missingResult(b, form);
      if (auto bound = b.compileLet(form); !bound) return std::unexpected(bound.error());
      // Runs after the `let` is bound, with the reads of form i already past. Take `let a`, `let
      // b` reading a, then a form reading only b, with base 4, a in register 4 and b in 5. After
      // index 1, a has no later reader and is forgotten, b is moved to 4, and register 5 is free
      // again.
      if (compacts) compactLiveBindings(b, base, uses, i, form.span);
      continue;
    }
    // The value of a form before the last is not used, so every register it took above the mark is
    // given back. The last form is exempt because its register is the block's result.
    const int mark = b.nextRegister;
    // Only the last form of a tail block is itself in tail position; an earlier one has more work
    // after it.
    auto r = b.compileFormTail(form, tail && isLast);
    if (!r) return r;
    last = *r;
    if (!isLast) b.dropTemporaries(mark);
  }
  return last;
}


}  // namespace

Expected<Reg> functionBuilder::compileBlock(std::span<const Form> forms, bool tail, bool ownScope) {
  return lowerBlock(*this, forms, tail, ownScope);
}

Expected<Reg> functionBuilder::compileBlock(std::span<const Form* const> forms, bool tail) {
  // This overload cannot claim a scope of its own, so such a block gives registers back only in
  // tail position.
  return lowerBlock(*this, forms, tail, false);
}

Expected<void> functionBuilder::compileLet(const Form& form) {
  if (form.terms.size() < 2 || !bindingTerm(form.terms[1]))
    return fail(form.span, "let requires a binding name or vector pattern and value");
  // Taken before the value is lowered, so that settleTemporary can tell the registers used for
  // making the value from those already in use.
  const int mark = nextRegister;
  Expected<Reg> value = [&]() -> Expected<Reg> {
    // The value is either a third term, as in `let x 5`, or a single nested form, as in `let x (f
    // 1)`. Any other mixture is refused.
    if (form.terms.size() == 3 && form.children.empty()) return compileTerm(form.terms[2]);
    if (form.terms.size() == 2 && form.children.size() == 1) return compileForm(form.children[0]);
    return fail(form.span, "let requires exactly one value expression");
  }();
  if (!value) return std::unexpected(value.error());
  return bindLetValue(*this, form, settleTemporary(mark, *value, form.span));
}

Failure functionBuilder::letTypeProblem(const Form& form, Reg r) {
  const Term& name = form.terms[1];
  const std::string written = joinedTypeName(name);
  // Points at the value when there is one, as a term or a nested form, and at the name otherwise.
  phase0::Span at = form.terms.size() == 3 ? form.terms[2].span
                    : !form.children.empty() ? form.children[0].span
                                             : name.span;
  return problem(at, fillMessage("let %s must be %s, got %s",
                                 {name.text, sourceTypeName(written), registerSourceType(r)}));
}

Expected<Reg> functionBuilder::compileLetExpression(const Form& form, bool tail) {
  if (form.terms.size() < 2 || !bindingTerm(form.terms[1]))
    return fail(form.span, "let requires a binding name or vector pattern");
  std::span<const Form> body;
  Expected<Reg> value = [&]() -> Expected<Reg> {
    // With the value as a term, all children are body. Without it the first child is the value, so
    // at least two are needed and the body starts at the second: `(let x (f) (g x))` binds `(f)`
    // and runs `(g x)`.
    if (form.terms.size() == 3 && !form.children.empty()) {
      body = std::span<const Form>(form.children);
      return compileTerm(form.terms[2]);
    }
    if (form.terms.size() == 2 && form.children.size() >= 2) {
      body = std::span<const Form>(form.children).subspan(1);
      return compileForm(form.children[0]);
    }
    return fail(form.span, "let expression requires one value and a body");
  }();
  if (!value) return value;
  // Opened after the value is lowered, so the value sees only the outer names and the new binding
  // belongs to the body.
  bindingScope scope(*this);
  // The expression form binds as a `let` line does, with the same checks
  // and unboxing, so that an annotation means the same in both places.
  if (auto bound = bindLetValue(*this, form, *value); !bound) return std::unexpected(bound.error());
  // The scope is the block's own, so its bindings may give up their registers even outside tail
  // position.
  return compileBlock(body, tail, true);
}

Expected<void> functionBuilder::bindParameter(Reg r, const Term& parameter) {
  if (parameter.kind == TermKind::Vector) {
    // The kind is recorded without emitting a test, and the names inside the pattern are then
    // bound by element reads.
    setKind(r, valueKind::Vector);
    return bindVectorPattern(r, parameter);
  }
  rememberBinding(parameter.BindingName(), r);
  typeKind written = program->annotation(parameter);
  setKind(r, written.kind);
  // Any and Number cover values of more than one kind, so the register is marked as holding a
  // value whose real kind is found at run time.
  if (written.kind == valueKind::Any || written.kind == valueKind::Number) registerDynamic.set(r, true);
  rememberRegisterRecord(r, written.record);
  rememberRegisterVariant(r, written.variant);
  if (parameter.kind == TermKind::Annotation && !parameter.typeName().empty())
    rememberRegisterType(r, joinedTypeName(parameter));
  return {};
}

Expected<void> functionBuilder::bindVectorPattern(Reg vector, const Term& pattern) {
  if (pattern.items.empty()) return fail(pattern.span, "destructuring pattern cannot be empty");
  // Each item takes two registers, one for its index and one for the element: `[a b]` loads 0,
  // reads a, loads 1, reads b. No length test is emitted here.
  for (size_t i = 0; i < pattern.items.size(); ++i) {
    const Term& item = pattern.items[i];
    // Patterns do not nest; a vector inside a vector pattern is refused.
    if (item.kind != TermKind::Path && item.kind != TermKind::Annotation)
      return fail(item.span, "destructuring patterns must contain simple names");
    auto index = allocateRegister(item.span);
    if (!index) return std::unexpected(index.error());
    int32_t constant = addConstant(bytecode::Constant::integer(static_cast<int64_t>(i)));
    setKind(*index, valueKind::Int);
    emit(Opcode::LOAD_CONST, *index, 0, 0, constant, item.span);
    auto element = allocateRegister(item.span);
    if (!element) return std::unexpected(element.error());
    typeKind written = program->annotation(item);
    // The annotation only sets the static kind. Nothing is unboxed after VECTOR_GET, so code that
    // wants a raw Int or Float must still call unboxDynamic on this register.
    setKind(*element, written.kind);
    rememberRegisterRecord(*element, written.record);
    rememberRegisterVariant(*element, written.variant);
    emit(Opcode::VECTOR_GET, *element, vector, *index, 0, item.span);
    rememberBinding(item.BindingName(), *element);
  }
  return {};
}

// Describes a parameter's type for a template: an annotated one by its type name, a plain name by
// its position, so the parameter at index 1 gives `$1`. Other patterns give an empty string.
std::string parameterTypeTemplate(size_t index, const Term& parameter) {
  if (parameter.kind == TermKind::Annotation && !parameter.typeName().empty()) return joinedTypeName(parameter);
  if (parameter.kind == TermKind::Path) return "$" + std::to_string(index);
  return {};
}

std::string parameterTypeTemplateInScope(size_t index, const std::vector<std::string>& typeParameters,
                                         const Term& parameter) {
  // An annotation that mentions a type parameter has no fixed type to name, so it becomes a
  // position as well: with type parameter T, a parameter T at index 0 gives `$0`, while one
  // annotated Int still gives `Int`.
  if (parameter.kind == TermKind::Annotation && !parameter.typeName().empty() &&
      typeReferenceUsesParameters(joinedTypeName(parameter), typeParameters))
    return "$" + std::to_string(index);
  return parameterTypeTemplate(index, parameter);
}

// Concrete means a listed built-in, a record or a variant of the program. Only the base name is
// tested, so type arguments do not matter; the function's own type parameters are not looked up.
bool programCompiler::concreteTypeReference(const std::string& type) {
  static constexpr std::array<std::string_view, 12> kConcrete = {
      "Any", "Int", "Bool", "Dict", "View", "Float", "Number", "String", "Vector", "Function", "Terminal", "Result"};
  const compilerTypeReference& ref = typeReferenceParts(type);
  if (!ref.ok) return false;
  for (std::string_view base : kConcrete)
    if (ref.base == base) return true;
  return records.contains(ref.base) || variants.contains(ref.base);
}

// Steps shared by a `let` line and a `let` expression once the value is
// lowered: the vector test, the annotation's checks and unboxing, and the
// binding.
Expected<void> bindLetValue(functionBuilder& b, const Form& form, Reg value) {
  const Term& pattern = form.terms[1];
  const valueKind k = b.kindOf(value);
  if (pattern.kind == TermKind::Vector) {
    if (!accepts(k, valueKind::Vector)) return b.fail(pattern.span, "vector destructuring requires a Vector value");
    return b.bindVectorPattern(value, pattern);
  }
  typeKind written = b.program->annotation(pattern);
  const std::string T = joinedTypeName(pattern);
  // An Untyped or Any value cannot be judged while compiling, so the kind, record and variant
  // checks pass over it, and a concrete annotation is left to unboxDynamic below.
  const bool known = k != valueKind::Untyped && k != valueKind::Any;
  // Kinds must match exactly, except that a Number annotation takes an Int or a Float. A Float
  // value under an Int annotation is an error; it is not converted.
  if (known && written.kind != valueKind::Untyped && written.kind != valueKind::Any && written.kind != k &&
      !(written.kind == valueKind::Number && (k == valueKind::Int || k == valueKind::Float)))
    return failWith(b.letTypeProblem(form, value));
  if (known && !written.record.empty() && b.recordOf(value) != written.record)
    return failWith(b.letTypeProblem(form, value));
  if (known && !written.variant.empty() && !variantTypeCompatible(b.variantOf(value), written.variant))
    return failWith(b.letTypeProblem(form, value));
  // A name that is not concrete, such as a type parameter, has nothing fixed to compare with and
  // is skipped.
  if (!T.empty() && b.program->concreteTypeReference(T)) {
    if (auto actual = b.registerTypeName(value); actual && !compilerTypeAccepts(T, *actual))
      return failWith(b.letTypeProblem(form, value));
  }
  // The name may end up on another register than the value, since unboxing returns the register to
  // use from then on. The written type is therefore recorded on `bound`, not on `value`.
  Reg bound = value;
  if (concreteInferredKind(written.kind)) {
    auto unboxed = b.unboxDynamic(value, written.kind, pattern.span);
    if (!unboxed) return std::unexpected(unboxed.error());
    bound = *unboxed;
    if (!T.empty()) b.setRegisterType(bound, T);
  }
  // Comes last, so a `let` that fails a check leaves no binding behind.
  b.rememberBinding(pattern.BindingName(), bound);
  return {};
}

}  // namespace tavrine::compiler
