// Disassembly: the module as text for people (header, application,
// constants, one line per instruction). Nothing parses it back.
#pragma once

#include <string>

#include "bytecode/module.h"
#include "support/error.h"

namespace tavrine::bytecode {

// Validates first; an invalid module gives the validator's error.
Result<std::string> Disassemble(const Module& m);

std::string disassembleConstant(const Constant& c);
std::string instructionOperands(const Instruction& ins);
std::string dynamicVectorDescriptorString(int32_t imm);

}  // namespace tavrine::bytecode
