// Prepared code: a copy of a function's instructions in which some are
// replaced by the machine's own forms (opcodes past the escape sentinel,
// never in a module). Each such form starts where the plain instruction
// stood, keeps its operands, and runs the plain instructions from there
// with the same values, messages, positions and counts, or declines and
// runs the plain instruction it replaces. The copy ends in the escape
// sentinel, so it also serves functions that may run past their end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bytecode/module.h"

namespace tavrine::bytecode::vm {

enum class PreparedOpcode : uint8_t {
  // The first MOVE of a run that fills a self tail call's argument window
  // (C: the number of arguments, every one moved by one MOVE in order):
  // the arguments go to registers 0 and up at once, counted as the MOVEs
  // and the call.
  MoveIntoSelfTail = kOpcodeCount + 1,
};
inline constexpr int kPreparedOpcodeCount = 1;
// The most arguments a MoveIntoSelfTail carries.
inline constexpr uint8_t kMaxSelfTailMoves = 8;

constexpr Opcode preparedOp(PreparedOpcode op) { return static_cast<Opcode>(op); }

// The prepared code of function `index`, or nothing when no instruction
// of it has a prepared form. Depends only on the module's code and on
// preparation's other results for the function (its self tail traits).
std::vector<Instruction> prepareCode(const Module& m, size_t index);

}  // namespace tavrine::bytecode::vm
