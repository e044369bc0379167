// `call`: a function called with no arguments (an ordinary call form always
// passes at least one), and the `async fn` rewriting.
#include "compiler/function_builder.h"
#include "compiler/lowering/lowering_support.h"
#include "compiler/lowering/name_tables.h"
#include "compiler/program_compiler.h"
#include "compiler/types/type_text.h"
#include "phase0/syntax/syntax_clone.h"

namespace tavrine::compiler {

namespace {

using bytecode::Opcode;

}  // namespace

// Finds the callee in one of two forms, a declared function's index (`linked`) or a register
// (`callee`), then types the result and emits a direct call, a call through the register, or a
// task.
Expected<Reg> functionBuilder::compileZeroArgumentCall(const phase0::Form& form, expressions args, bool tail) {
  if (args.size() != 1) return fail(form.span, "call expects exactly one function and supplies it no arguments");
  const expression& target = args[0];
  // A host task that takes no arguments is compiled by its own road, before any name lookup.
  if (target.term)
    if (auto count = hostTaskArity(target.term->text); count && *count == 0)
      return compileHostTask(form, target.term->text, {});

  const functionSymbol* linked = nullptr;
  std::optional<callableSignature> signature;
  std::optional<Reg> callee;
  bool boundLocally = false;
  if (target.term && target.term->kind == phase0::TermKind::Path) {
    // Local bindings are looked up first, so they shadow a declared function of the same name.
    auto bound = resolveLexical(target.term->BindingRootName(), target.term->span);
    if (!bound) return std::unexpected(bound.error());
    if (*bound) {
      boundLocally = true;
      callee = **bound;
      if (const auto* sig = registerCallables.find(**bound)) signature = *sig;
    } else if (auto it = program->symbols.find(target.term->text);
               it != program->symbols.end() && !it->second.constant && !it->second.async) {
      // Constants and async functions are not linked; they are lowered as values below. An async
      // one needs this, because MAKE_TASK takes its callee from a register.
      linked = &it->second;
      signature = callableSignature{sourceCallableName(target.term->text), it->second};
    }
  }
  // A local binding without a signature comes here too, so that its kind is checked before the
  // call.
  if (!linked && !signature) {
    auto lowered = compileExpressionTail(target.term, target.form, false);
    if (!lowered) return lowered;
    const valueKind k = kindOf(*lowered);
    if (k != valueKind::Untyped && k != valueKind::Function)
      return fail(form.span, "cannot call " + diagnosticType(k, recordOf(*lowered), variantOf(*lowered)));
    callee = *lowered;
    if (const auto* sig = registerCallables.find(*lowered)) signature = *sig;
  }
  // From here on a callee that is not linked has a register, so the dereference holds.
  if (!linked && registerDynamic.has(*callee)) {
    auto unboxed = unboxDynamic(*callee, valueKind::Function, expressionSpan(target));
    if (!unboxed) return unboxed;
    callee = *unboxed;
  }
  // The other half of the arity check: a known signature must take no parameters, and an unknown
  // one is left unchecked.
  if (signature && signature->symbol.parameterCount() > 0)
    return fail(form.span, arityMessage(sourceCallableName(signature->name), signature->symbol.parameterCount(), 0));

  auto result = allocateRegister(form.span);
  if (!result) return result;
  const Reg R = *result;
  forgetRegisterMetadata(*this, R);
  typeKind described = zeroArgumentResult(target);
  setKind(R, described.kind);
  rememberRegisterRecord(R, described.record);
  rememberRegisterVariant(R, described.variant);
  // A signature says more than the lookup by name, including the full type, template and callable
  // result, so it overrides what was set above.
  if (signature) {
    const functionSymbol& S = signature->symbol;
    setKind(R, S.resultKind);
    rememberRegisterRecord(R, S.resultRecord);
    rememberRegisterVariant(R, S.resultVariant);
    rememberRegisterType(R, S.resultType);
    rememberRegisterTemplate(R, S.resultTemplate);
    if (S.resultCallable) setRegisterCallable(R, *S.resultCallable);
  }

  bool isAsync = signature && signature->symbol.async;
  // A local binding shadows a declared function of the same name.
  if (!isAsync && target.term && !boundLocally)
    if (auto it = program->symbols.find(target.term->text); it != program->symbols.end()) isAsync = it->second.async;
  if (isAsync) {
    // The call gives a Task, not the function's result, so the result metadata just recorded must
    // be dropped.
    forgetRegisterMetadata(*this, R);
    setKind(R, valueKind::Task);
    if (signature) setRegisterTask(R, signature->symbol);
    emit(Opcode::MAKE_TASK, R, *callee, 0, 0, form.span);
    return R;
  }
  if (linked) {
    // The tail form names no result register. A call through a register becomes a tail call only
    // when its signature is known; otherwise it stays an ordinary CALL.
    if (tail) emit(Opcode::TAIL_CALL_DIRECT, 0, 0, 0, static_cast<int32_t>(linked->index), form.span);
    else emit(Opcode::CALL_DIRECT, R, 0, 0, static_cast<int32_t>(linked->index), form.span);
  } else if (tail && signature) {
    emit(Opcode::TAIL_CALL, *callee, 0, 0, 0, form.span);
  } else {
    emit(Opcode::CALL, R, *callee, 0, 0, form.span);
  }
  return R;
}

// Gives an empty description unless the callee is a plain name of a declared symbol without
// parameters.
typeKind functionBuilder::zeroArgumentResult(const expression& callee) const {
  if (!callee.term || callee.term->kind != phase0::TermKind::Path) return {};
  auto it = program->symbols.find(callee.term->text);
  if (it == program->symbols.end() || it->second.parameterCount() != 0) return {};
  return typeKind{it->second.resultKind, it->second.resultRecord, it->second.resultVariant};
}

// Drops the leading term, so `async fn [x]` becomes `fn [x]` with the same children. The first
// term's text is not tested here, so the caller must have recognised it; other shapes give
// nullopt.
std::optional<phase0::Form> compilerAsyncFnForm(const phase0::Form& form) {
  if (form.terms.size() != 3 || form.terms[1].kind != phase0::TermKind::Path || form.terms[1].text != "fn" ||
      form.terms[2].kind != phase0::TermKind::Vector)
    return std::nullopt;
  phase0::Form out;
  out.span = form.span;
  out.terms.push_back(phase0::cloneTerm(form.terms[1]));
  out.terms.push_back(phase0::cloneTerm(form.terms[2]));
  out.children.reserve(form.children.size());
  for (const auto& child : form.children) out.children.push_back(phase0::cloneForm(child));
  return out;
}

}  // namespace tavrine::compiler
