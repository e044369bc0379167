// Prepared code: a copy of a function's instructions in which some are
// replaced by the machine's own forms (opcodes past the escape sentinel,
// never in a module). Each such form starts where the plain instruction
// stood, keeps its operands (a form may put data of its own in operands
// the instruction does not use), and runs the plain instructions from there
// with the same values, messages, positions and counts, or declines and
// runs the plain instruction it replaces. The copy ends in the escape
// sentinel, so it also serves functions that may run past their end; data
// of a form too large for its operands follows the sentinel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "bytecode/module.h"
#include "bytecode/vm/prepared_families.h"

namespace tavrine::bytecode::vm {

// The forms, their handlers and families: prepared_opcodes.def.
enum class PreparedOpcode : uint8_t {
  PreparedBefore = kOpcodeCount,  // the escape sentinel's number: the forms follow it
#define TAVRINE_PREPARED_OPCODE(id, handler, family) id,
#include "bytecode/vm/prepared_opcodes.def"
#undef TAVRINE_PREPARED_OPCODE
};
inline constexpr int kPreparedOpcodeCount = 0
#define TAVRINE_PREPARED_OPCODE(id, handler, family) +1
#include "bytecode/vm/prepared_opcodes.def"
#undef TAVRINE_PREPARED_OPCODE
    ;
static_assert(kOpcodeCount + 1 + kPreparedOpcodeCount <= 256, "an instruction's opcode is one byte");

constexpr Opcode preparedOp(PreparedOpcode op) { return static_cast<Opcode>(op); }
// Whether `op` is a prepared form, and which (the caller asked first).
constexpr bool isPreparedOp(Opcode op) {
  return static_cast<int>(op) > kOpcodeCount && static_cast<int>(op) <= kOpcodeCount + kPreparedOpcodeCount;
}
constexpr PreparedOpcode asPreparedOp(Opcode op) { return static_cast<PreparedOpcode>(op); }

// A form's family and its name (the enumerator's), from the list.
PreparedFamily familyOf(PreparedOpcode op);
std::string_view preparedOpcodeName(PreparedOpcode op);

// The prepared code of function `index`, or nothing when no instruction of
// it has a prepared form. A function that does not loop gets only the forms
// of an instruction whose result the next one reads at once, which the plain
// handlers no longer look ahead for, and those of MOVEs out of dying
// registers, which the plain MOVE no longer asks about (a frame running
// prepared code costs a call more to enter, which other forms in a function
// run once per call would rarely win back). Depends only on the module's code and on preparation's other
// results for the function (its self tail traits). Forms of families
// `options` switches off are left out.
std::vector<Instruction> prepareCode(const Module& m, size_t index, const PrepareOptions& options = {});

}  // namespace tavrine::bytecode::vm
