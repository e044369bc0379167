// The typing of a call from its callee's signature beyond parameter kinds:
// generic type-argument inference, the checks of a function value's
// parameters, deferred constraints and the task of a generic asynchronous
// call.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "compiler/function_builder.h"

namespace tavrine::compiler {

// The format of a deferred argument constraint: "argument N to NAME must
// be %s, got %s", the name escaped so that it cannot disturb the fill.
std::string deferredArgumentFormat(size_t index, const std::string& callee);

// Binds the type parameters of a generic declared function from the
// argument types and gives the call's result type (none when the function
// declares none).
Expected<std::optional<std::string>> inferGenericCall(functionBuilder& b, const phase0::Form& form,
                                                      const std::string& callee, expressions args,
                                                      const functionSymbol& symbol,
                                                      const std::vector<std::string>& argumentTypes);

// The parameter checks of a function value with a known signature; may
// refine untyped argument registers and their type names.
Expected<void> checkFunctionValueArguments(functionBuilder& b, expressions args, std::span<const Reg> registers,
                                           std::vector<std::string>& argumentTypes,
                                           const callableSignature& signature);

// The symbol recorded for the task of a generic asynchronous call.
functionSymbol genericTaskSymbol(programCompiler& program, const functionSymbol& symbol,
                                 const std::string& inferredResult);

}  // namespace tavrine::compiler
