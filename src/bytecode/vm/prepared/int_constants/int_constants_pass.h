// The int-constants forms' choice of the instructions they take
// (prepared_code.cpp asks it for every instruction of a function).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "bytecode/module.h"
#include "bytecode/vm/prepared_code.h"

namespace tavrine::bytecode::vm {

// An INT_BINARY_CONST of arithmetic with a JUMP not to the entry after it.
std::optional<PreparedOpcode> intConstThenJumpForm(const Function& fn, size_t at);
// Whether constant `index` is a non-zero Int divisor with its magic (a
// changed constant changes the prepared code, which is then dropped).
bool remainderMagicKnown(const Module& m, int32_t index);

}  // namespace tavrine::bytecode::vm
