// Whether a register's value can still be read: the fused kernels skip
// instructions and must leave every register a later instruction reads as
// those instructions would have left it.
#pragma once

#include <cstdint>

#include "bytecode/module.h"

namespace tavrine::bytecode::vm {

// True unless every path from instruction `from` of `function` overwrites
// `reg` before reading it, or leaves the frame first. Instructions whose
// operands cannot be read exactly count as reading every register.
bool registerMayBeRead(const Function& function, int64_t from, uint8_t reg);

}  // namespace tavrine::bytecode::vm
