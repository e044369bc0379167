// The length-compares forms' choice of the instructions they take
// (prepared_code.cpp asks it for every instruction of a function).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "bytecode/module.h"
#include "bytecode/vm/prepared_code.h"

namespace tavrine::bytecode::vm {

// The form of a LENGTH whose result the INT_COMPARE_JUMP_FALSE right
// after it compares, by the compare's relation and the length's side.
std::optional<PreparedOpcode> lengthCompareForm(const Function& fn, size_t at);

}  // namespace tavrine::bytecode::vm
