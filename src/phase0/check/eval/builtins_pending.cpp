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
std::string stringValue(const value::Value&) { return {}; }
std::optional<std::string> stringValueWithin(const value::Value&, size_t) { return std::string(); }
std::string displayValue(const value::Value&) { return {}; }
std::string displayFields(std::string_view prefix, const value::Map&) { return std::string(prefix) + "{}"; }
std::string runtimeSourceTypeName(const value::Value&) { return "value"; }
std::string sourceTypeReferenceName(const TypeRef&) { return {}; }
std::string sourceFormTypeName(std::string_view t) { return std::string(t); }
std::string runtimeReturnTypeMessage(std::string_view, const TypeRef&, const value::Value&) { return {}; }
std::string runtimeArgumentTypeMessage(std::string_view, size_t, const TypeRef&, const value::Value&) { return {}; }
Result<value::Value> parseJSON(std::string_view) { return fail("JSON is not available in this build"); }
Result<std::string> stringifyJSON(const value::Value&) { return fail("JSON is not available in this build"); }
std::string_view bytecodeOpName(bytecodeOp) { return {}; }
bool bytecodeFunctionEligible(const Session&, std::string_view, const function&) { return false; }
EvalResult runBytecode(Session&, const bytecodeFunction&, const Env&) { return {}; }
std::shared_ptr<bytecodeFunction> compileBytecodeFunction(Session&, std::string_view, std::span<const Term>,
                                                          std::span<const Form>) {
  return nullptr;
}

}  // namespace tavrine::phase0
