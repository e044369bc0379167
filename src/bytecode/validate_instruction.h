// The operand rules of one instruction, against its function and module.
// Internal to the validator; split out so each file keeps one concern.
#pragma once

#include <optional>
#include <string>

#include "bytecode/module.h"

namespace tavrine::bytecode {

// The message of the first rule the instruction breaks, unwrapped.
std::optional<std::string> checkInstruction(const Module& m, const Function& f, const Instruction& ins);

}  // namespace tavrine::bytecode
