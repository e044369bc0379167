// The following-steps forms' choice of the instructions they take
// (prepared_code.cpp asks it for every instruction of a function).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "bytecode/module.h"
#include "bytecode/vm/prepared_code.h"

namespace tavrine::bytecode::vm {

// The form of an instruction run with the next one, which reads its
// result at once, or nothing.
std::optional<PreparedOpcode> followingStepForm(const Function& fn, size_t at);

}  // namespace tavrine::bytecode::vm
