// Straight runs of Float arithmetic run as one step. A Float expression
// compiles to a row of instructions each of which would test its operands,
// test its destination for a reference to release and pay a dispatch with
// its count test. Preparation proves, for the run's first instruction,
// which registers the whole run reads as Floats (or Ints) and writes over;
// the form tests those once, takes the run's counts at once and runs the
// instructions from a plan of pre-scaled register offsets, with nothing
// left to test but each result's finiteness, a divisor's zero and an Int
// step's overflow. A run is Float arithmetic and, after its first
// instruction, loads of Int and Float constants, Int steps by a constant
// and MOVEs of scalars; it may end in a Float comparison with the
// JUMP_FALSE on its answer, or in the function's self tail call with the
// arguments in place when its self tail calls leave scalars, or in the
// prepared hand-off to another function: the run then covers a loop's
// whole pass between two branches.
//
// The form stands on the run's first instruction, a Float operation, whose
// unused Imm holds the distance to the plan after the sentinel; the other
// instructions keep their own forms, so a jump into the middle of a run or a
// declined run goes through them as before. The form declines, running the
// first instruction's own form, when fewer steps are left than the run
// has instructions after the first (an event falls within it), or when a
// register the plan tests holds what the run's instructions would refuse
// or release: the plain instructions then give the messages and the
// releases. A failure fails at its own instruction with the steps before
// it counted, as the plain run would.
#pragma once

#include <bitset>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "bytecode/module.h"
#include "bytecode/vm/prepared_code.h"

namespace tavrine::bytecode::vm {

// A plan step is the size of an instruction: byte 0 its form (the
// FloatRun* prepared opcodes, dispatched as instructions are), byte 1 the
// index of its instruction in the run, then three 16-bit fields: register
// offsets in bytes from the frame's first register, the destination
// first. A load keeps its constant's byte offset in the last four bytes.
// The plan's first entry holds the run's first instruction's own form in
// byte 0, the number of the run's instructions after the first in the
// first field and the number of its tests (which come next) in the second; its End step the same number, and in its last four bytes
// the distance from the step after it back to the instruction after the
// run.
// The longest run, so that an instruction's index fits its byte.
inline constexpr size_t kMaxFloatRun = 64;

[[gnu::always_inline]] inline uint16_t floatRunField(const Instruction* step, int at) {
  uint16_t v;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(step) + at, sizeof v);
  return v;
}
[[gnu::always_inline]] inline uint32_t floatRunWord(const Instruction* step) {
  uint32_t v;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(step) + 4, sizeof v);
  return v;
}
[[gnu::always_inline]] inline uint8_t floatRunIndex(const Instruction* step) { return step->A; }

// The run's first instruction, from a step of its plan (a failure's way
// back, out of the loop's way): the End step says where the run is.
[[gnu::noinline]] inline const Instruction* floatRunStart(const Instruction* step) {
  while (step->Op != static_cast<Opcode>(PreparedOpcode::FloatRunEnd)) ++step;
  return step + 1 - floatRunWord(step) - floatRunField(step, 2) - 1;
}

// What preparation knows of the registers before an instruction on every
// path there: which hold a Float, an Int, and no reference.
struct FloatRunKnown {
  std::bitset<256> floats, ints, scalars;
};

// A found run: where it starts and its plan (header first).
struct FloatRun {
  size_t at = 0;
  std::vector<Instruction> plan;
  size_t end = 0;  // the End step's index in the plan
};

// The runs of `fn`, none overlapping, by what is known before each
// instruction (nothing where no path reaches it). `skip` marks the
// instructions that other forms took and a run may not start on; a run may
// end in the self tail call of `function` (number `function` of the
// module) when its self tail calls leave scalars (kScalarSelfTails), or
// in an instruction that `prepared` (the function's prepared code, or
// empty) holds as a prepared hand-off.
std::vector<FloatRun> findFloatRuns(const Module& m, const Function& fn,
                                    const std::vector<std::optional<FloatRunKnown>>& known,
                                    const std::vector<bool>& skip, size_t function, bool scalarTails,
                                    const std::vector<Instruction>& prepared);

}  // namespace tavrine::bytecode::vm
