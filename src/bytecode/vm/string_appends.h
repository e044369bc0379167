// In-place forms of CONCAT_STRING and STRINGIFY for runs without a view
// arena. Each reuses a string's buffer only when no other holder can see
// the change, and otherwise declines so that the plain instruction runs
// (and reports any error) unchanged.
#pragma once

#include "bytecode/module.h"
#include "value/value.h"

namespace tavrine::bytecode::vm {

// CONCAT_STRING whose first operand register is prepared as overwritten or
// dead afterwards: appends the other operands to that string when it owns
// its bytes and its only other holder is register A.
bool appendConcatInPlace(const Instruction& in, value::Value* r);

// STRINGIFY of an Int register (B), for runs without a view arena. With
// `inPlace`, when register A holds the only reference to a string owning
// its bytes, writes the digits into that string; otherwise makes a new one.
void stringifyInt(const Instruction& in, value::Value* r, bool inPlace);

}  // namespace tavrine::bytecode::vm
