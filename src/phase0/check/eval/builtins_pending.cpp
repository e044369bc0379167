// Bodies of the builtin and bytecode entry points until their files land.
#include "phase0/check/eval/builtins.h"
#include "phase0/check/eval/session_bytecode.h"
#include "phase0/check/eval/value_text.h"
#include "value/records.h"

namespace tavrine::phase0 {

BuiltinOutcome builtin(Session&, std::string_view, std::span<const value::Value>, const Span&, const Env*) {
  return {};
}
bool builtinValuesEqual(const value::Value& a, const value::Value& b) { return a.identical(b); }
Diagnostic builtinFailure(std::string message, const Span& span) {
  Diagnostic d;
  d.code = "S0003";
  d.message = std::move(message);
  d.primary = span;
  return d;
}
value::Value resultOk(value::Value payload) {
  return value::Value::object(value::make<value::Variant>("Result", "Ok", std::move(payload)));
}
value::Value resultError(value::Value payload) {
  return value::Value::object(value::make<value::Variant>("Result", "Error", std::move(payload)));
}
EvalResult evalAwait(Session&, const Form& form, const Env&) {
  return {{}, builtinFailure("await may only be used inside an async function", form.span)};
}
std::string_view bytecodeOpName(bytecodeOp) { return {}; }
bool bytecodeFunctionEligible(const Session&, std::string_view, const function&) { return false; }
EvalResult runBytecode(Session&, const bytecodeFunction&, const Env&) { return {}; }
std::shared_ptr<bytecodeFunction> compileBytecodeFunction(Session&, std::string_view, std::span<const Term>,
                                                          std::span<const Form>) {
  return nullptr;
}

}  // namespace tavrine::phase0
