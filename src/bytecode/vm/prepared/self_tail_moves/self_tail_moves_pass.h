// The self-tail-moves forms' choice of the instructions they take
// (prepared_code.cpp asks it for every instruction of a function).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "bytecode/module.h"
#include "bytecode/vm/prepared_code.h"

namespace tavrine::bytecode::vm {

// Whether the MOVEs at `at` .. `at` + n - 1 write the window of the self
// tail call of function `index` right after them, one argument each in
// order, none reading a window register; `count` is n.
bool movesIntoSelfTail(const Function& fn, size_t index, size_t at, uint8_t& count);

}  // namespace tavrine::bytecode::vm
