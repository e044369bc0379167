// The compare-jumps forms' choice of the instructions they take
// (prepared_code.cpp asks it for every instruction of a function).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "bytecode/module.h"
#include "bytecode/vm/prepared_code.h"

namespace tavrine::bytecode::vm {

// A comparison whose result the JUMP_FALSE right after it tests, by its
// form where nothing is known of its operands, or nothing.
std::optional<PreparedOpcode> compareJumpForm(const Function& fn, size_t at);

}  // namespace tavrine::bytecode::vm
