// What constant folding may compute: the Int and Float operations, the text
// of a stringified constant, the agreement of a folded value with its
// destination's kind, and the rule table shared by the folding within and
// across blocks. A rule declines whatever would fail at run time (overflow,
// division by zero, a non-finite Float) or make a constant the module
// format refuses, so folding never removes an error.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "bytecode/module.h"
#include "compiler/optimiser/constant_interning.h"
#include "compiler/optimiser/typed_ir.h"
#include "compiler/value_kind.h"

namespace tavrine::compiler {

// Per register: the pool index it is known to hold, or -1.
using knownConstantTable = std::array<int32_t, 256>;

// `code` is the operation of INT_BINARY_CONST (0 add ... 8 not-equal).
std::optional<bytecode::Constant> foldIntBinaryConstant(int64_t x, int64_t y, uint8_t code);
// ADD_FLOAT to LESS_EQUAL_FLOAT.
std::optional<bytecode::Constant> foldFloatBinaryConstant(bytecode::Opcode op, double x, double y);
// The text STRINGIFY gives the constant's value.
std::optional<std::string> stringifyCompilerConstant(const bytecode::Constant& c);
// Scalar with the same scalar kind; a dynamic or composite destination
// never takes a folded value.
bool foldedConstantMatchesKind(const bytecode::Constant& c, valueKind kind);
// The constant's kind number is the runtime tag of BOX_DYNAMIC and
// UNBOX_DYNAMIC (nil 0, Bool 1, Int 2, Float 3, String 4).
bool constantMatchesDynamicTag(const bytecode::Constant& c, uint8_t tag);
// The Int operation of ADD_INT to LESS_EQUAL_INT.
std::optional<uint8_t> typedIntOperation(bytecode::Opcode op);

// The value an instruction computes from the registers `known` holds, by
// the fold rule table, when it agrees with the destination's kind.
// `plainIntArithmetic` adds ADD_INT to LESS_EQUAL_INT, which only the
// folding across blocks takes.
std::optional<bytecode::Constant> foldedInstructionValue(const bytecode::Instruction& in,
                                                         const foldedConstantPool& pool,
                                                         const typedFunctionIR& ir,
                                                         const knownConstantTable& known,
                                                         bool plainIntArithmetic);

// One instruction of a fold that reads the code in order, with its writes
// already forgotten in `known`: what it loads or moves is known after it,
// a JUMP_FALSE on a known Bool becomes a JUMP (the result says so), and an
// instruction whose value the rules give becomes a LOAD_CONST. `at` is its
// index among `count`; `certain` (null for every register) names the
// destinations whose value may be kept.
bool foldInstruction(bytecode::Instruction& in, size_t at, size_t count, foldedConstantPool& pool,
                     const typedFunctionIR& ir, knownConstantTable& known, const std::array<bool, 256>* certain,
                     bool plainIntArithmetic);

}  // namespace tavrine::compiler
