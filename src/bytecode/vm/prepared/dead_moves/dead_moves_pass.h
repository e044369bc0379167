// The dead-moves form's choice of the MOVEs it takes (prepared_code.cpp
// asks it once per function, in functions that loop and in those that do
// not).
#pragma once

#include <vector>

#include "bytecode/module.h"

namespace tavrine::bytecode::vm {

// By instruction: a MOVE into another register out of a register that no
// later instruction reads (empty: none, or too large a function to judge).
std::vector<bool> deadSourceMoves(const Function& fn);

}  // namespace tavrine::bytecode::vm
