// Removing instructions while every jump keeps reaching the same
// instruction, shared by the removal, fusion and pruning passes.
#pragma once

#include <cstdint>
#include <vector>

#include "bytecode/module.h"

namespace tavrine::compiler {

// Every jump of the code targets an instruction of it.
bool jumpTargetsValid(const std::vector<bytecode::Instruction>& code);

// Drops every instruction i with `removed[i]` set. A jump to a removed
// instruction lands on the next kept one, where execution would have gone
// on. `newIndex` has room for the code length + 1 entries. The locations
// follow the code when there is one per instruction.
//
// Returns false, leaving both lists untouched, when nothing is removed, or
// nothing would be left, or a kept jump's target is outside the code or
// would lie past the last kept instruction: such code would not validate.
bool removeInstructions(std::vector<bytecode::Instruction>& code, std::vector<bytecode::Location>& locations,
                        const uint8_t* removed, int32_t* newIndex);
inline bool removeInstructions(bytecode::Function& f, const uint8_t* removed, int32_t* newIndex) {
  return removeInstructions(f.Code, f.Locations, removed, newIndex);
}

}  // namespace tavrine::compiler
