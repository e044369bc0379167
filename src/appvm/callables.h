// What the runtime reads of a function value (a closure, a function value
// or a direct function value): the function it names in the module.
#pragma once

#include <cstdint>
#include <optional>

#include "bytecode/module.h"
#include "value/value.h"

namespace tavrine::appvm {

// The named function, or null for other values and indices outside the
// module.
const bytecode::Function* callableFunction(const bytecode::Module& module, const value::Value& v);

inline std::optional<uint16_t> CallableArity(const bytecode::Module& module, const value::Value& v) {
  const bytecode::Function* f = callableFunction(module, v);
  if (!f) return std::nullopt;
  return f->Parameters;
}

inline std::optional<bool> CallableAsync(const bytecode::Module& module, const value::Value& v) {
  const bytecode::Function* f = callableFunction(module, v);
  if (!f) return std::nullopt;
  return f->Async;
}

}  // namespace tavrine::appvm
