// The self-tails forms' choice of the instructions they take
// (prepared_code.cpp asks it for every instruction of a function).
#pragma once

#include <cstddef>
#include <optional>

#include "bytecode/module.h"
#include "bytecode/vm/prepared_code.h"

namespace tavrine::bytecode::vm {

// The form of a self tail call at `at` of function `index`, whose self
// tail calls leave scalars when `scalarTails`, or of a direct tail call
// handing its frame to another function, or nothing.
std::optional<PreparedOpcode> selfTailForm(const Module& m, const Function& fn, size_t index, size_t at,
                                           bool scalarTails);

}  // namespace tavrine::bytecode::vm
