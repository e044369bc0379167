// The call-jumps forms' choice of the instructions they take
// (prepared_code.cpp asks it for every instruction of a function).
#pragma once

#include <cstddef>
#include <optional>

#include "bytecode/module.h"
#include "bytecode/vm/prepared_code.h"

namespace tavrine::bytecode::vm {

// The form of a CALL of two arguments whose answer the JUMP_FALSE right
// after it tests, or nothing.
std::optional<PreparedOpcode> callJumpForm(const Function& fn, size_t at);

}  // namespace tavrine::bytecode::vm
