// Bodies of the builtin and bytecode entry points until their files land.
#include "phase0/check/eval/builtins.h"
#include "phase0/check/eval/session_bytecode.h"
#include "phase0/check/eval/value_text.h"
#include "value/records.h"

namespace tavrine::phase0 {

std::string_view bytecodeOpName(bytecodeOp) { return {}; }
bool bytecodeFunctionEligible(const Session&, std::string_view, const function&) { return false; }
EvalResult runBytecode(Session&, const bytecodeFunction&, const Env&) { return {}; }
std::shared_ptr<bytecodeFunction> compileBytecodeFunction(Session&, std::string_view, std::span<const Term>,
                                                          std::span<const Form>) {
  return nullptr;
}

}  // namespace tavrine::phase0
