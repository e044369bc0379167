// `await` runs a task and gives its outcome; `?` gives the payload of an
// `Ok` and returns an `Error` from the function at once.
#include <algorithm>

#include "compiler/function_builder.h"
#include "compiler/lowering/lowering_support.h"
#include "compiler/program_compiler.h"
#include "compiler/types/type_text.h"
#include "phase0/syntax/syntax_clone.h"

namespace tavrine::compiler {

namespace {

using bytecode::Opcode;

// Whether the declared result type can hold the `Error` that `?` returns:
// none declared, a `Result`, Any, or a type parameter of the function.
bool resultTypeHoldsError(functionBuilder& b) {
  // With no declared result type there is nothing the returned `Error` could contradict.
  if (b.resultType.empty()) return true;
  const compilerTypeReference& ref = b.program->typeReferenceParts(b.resultType);
  // A type text that does not parse is let through, so this test adds no second complaint about
  // it.
  if (!ref.ok) return true;
  if (ref.base == "Result" || ref.base == "Any") return true;
  // Only the bare parameter name counts. A reference with type arguments of its own is refused
  // even if its base is a type parameter.
  return ref.arguments.empty() && std::find(b.typeParams.begin(), b.typeParams.end(), ref.base) != b.typeParams.end();
}

}  // namespace

// Accepts the operand as one nested form or written out flat. `(await (f x))` has only the head as
// a term and lowers its single child; `(await f x)` has further terms, which are taken together as
// the call `(f x)`.
Expected<Reg> functionBuilder::compileUnarySpecialOperand(const phase0::Form& form, const std::string& head) {
  if (form.terms.size() <= 1) {
    if (form.children.size() == 1) return compileFormTail(form.children[0], false);
    return fail(form.span, head + " expects exactly one expression");
  }
  // The flat operand is rebuilt as a form of its own without the head. It holds clones because
  // `form` is const and must stay whole, and it keeps the outer span so that diagnostics point at
  // the full expression.
  phase0::Form operand;
  operand.span = form.span;
  operand.terms.reserve(form.terms.size() - 1);
  for (size_t i = 1; i < form.terms.size(); ++i) operand.terms.push_back(phase0::cloneTerm(form.terms[i]));
  operand.children.reserve(form.children.size());
  for (const auto& child : form.children) operand.children.push_back(phase0::cloneForm(child));
  // Never a tail position: the await or unwrap instruction still has to run on the result.
  return compileFormTail(operand, false);
}

Expected<Reg> functionBuilder::compileAwait(const phase0::Form& form) {
  if (!async) return fail(form.span, "await may only be used inside an async function");
  auto task = compileUnarySpecialOperand(form, "await");
  if (!task) return task;
  const valueKind k = kindOf(*task);
  // An Untyped operand passes because its kind is not known while compiling; any other kind except
  // Task is an error here.
  if (k != valueKind::Untyped && k != valueKind::Task)
    return fail(form.span, "await expects a Task value, got " + diagnosticType(k, recordOf(*task), variantOf(*task)));
  auto result = allocateRegister(form.span);
  if (!result) return result;
  const Reg R = *result;
  // Facts recorded for an earlier value of this register must not be read as facts about the
  // awaited one.
  forgetRegisterMetadata(*this, R);
  // If the function behind the task is known, its declared result describes the outcome, down to
  // the callable it may return. Without it the outcome is taken to be a Result, so that `?` can
  // follow directly.
  if (const functionSymbol* symbol = registerTasks.find(*task)) {
    setKind(R, symbol->resultKind);
    rememberRegisterRecord(R, symbol->resultRecord);
    rememberRegisterVariant(R, symbol->resultVariant);
    rememberRegisterType(R, symbol->resultType);
    rememberRegisterTemplate(R, symbol->resultTemplate);
    if (symbol->resultCallable) setRegisterCallable(R, *symbol->resultCallable);
  } else {
    setKind(R, valueKind::Variant);
    rememberRegisterVariant(R, "Result");
  }
  emit(Opcode::AWAIT, R, *task, 0, 0, form.span);
  return R;
}

Expected<Reg> functionBuilder::compilePropagate(const phase0::Form& form) {
  auto operand = compileUnarySpecialOperand(form, "?");
  if (!operand) return operand;
  const valueKind k = kindOf(*operand);
  const std::string variant = variantOf(*operand);
  // A variant whose name is not known passes; a known name must be Result, even on an Untyped
  // register.
  if ((k != valueKind::Untyped && k != valueKind::Variant) || (!variant.empty() && variant != "Result"))
    return fail(form.span, "? expects a Result value");
  // The `Error` leaves through the function's own result register.
  if (!resultTypeHoldsError(*this))
    return fail(form.span, "? needs the function to return Result, got " + sourceTypeName(resultType));
  auto result = allocateRegister(form.span);
  if (!result) return result;
  const Reg R = *result;
  forgetRegisterMetadata(*this, R);

  std::string type = registerTypeName(*operand).value_or(std::string());
  // A template that can be resolved replaces the plain type name.
  if (const std::string& templ = templateOf(*operand); !templ.empty())
    if (auto resolved = resolveTypeTemplate(templ)) type = *resolved;
  // Payload 1 belongs to `Error` and payload 0 to `Ok`. The error payloads are compared only when
  // both are known, so an undeclared result type never fails here.
  auto expectedError = resultPayloadTypeName(resultType, 1);
  auto actualError = resultPayloadTypeName(type, 1);
  if (expectedError && actualError && !compilerTypeAccepts(*expectedError, *actualError))
    return fail(form.span, "? error payload must be " + sourceTypeName(*expectedError) + ", got " +
                               sourceTypeName(*actualError));
  // An Any payload says nothing useful, so the register is then left without a type.
  if (auto payload = resultPayloadTypeName(type, 0); payload && *payload != "Any") setRegisterType(R, *payload);
  emit(Opcode::RESULT_UNWRAP, R, *operand, 0, 0, form.span);
  return R;
}

}  // namespace tavrine::compiler
