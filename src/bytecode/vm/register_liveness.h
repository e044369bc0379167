// Whether a register's value can still be read: the fused kernels skip
// instructions and must leave every register a later instruction reads as
// those instructions would have left it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bytecode/module.h"

namespace tavrine::bytecode::vm {

// Each liveness query walks the function once; preparation leaves a
// function's flags of a kind off when its queries would pass this much work.
constexpr size_t kLivenessWork = size_t{1} << 22;

// True unless every path from instruction `from` of `function` overwrites
// `reg` before reading it, or leaves the frame first. Instructions whose
// operands cannot be read exactly count as reading every register.
bool registerMayBeRead(const Function& function, int64_t from, uint8_t reg);

// Whether `in` reads `reg` (an instruction whose operands cannot be read
// exactly reads every register), and whether it writes `reg` (its
// destination; no instruction writes any other register of its frame).
bool instructionReads(const Instruction& in, uint8_t reg);
bool instructionWrites(const Instruction& in, uint8_t reg);
// Whether an instruction that does not fail always goes on to the next
// one: no jump, no leaving the frame.
bool goesOnToNext(Opcode op);

}  // namespace tavrine::bytecode::vm
