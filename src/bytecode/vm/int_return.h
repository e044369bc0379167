// What INT_RETURN computes, in one place for every copy of it: the plain
// instruction, the frameless leaf call and the collection kernels whose
// callbacks end in one. The operation in C is 0 to 4 for add, subtract,
// multiply, divide and remainder (an Int), 5 to 8 for the comparisons and 9
// and 10 for "divides" and "does not divide" (a Bool).
#pragma once

#include <cstdint>

#include "bytecode/module.h"
#include "bytecode/vm/int_ops.h"
#include "bytecode/vm/register_copies.h"
#include "value/value.h"

namespace tavrine::bytecode::vm {

inline constexpr const char* kIntReturnLeftNotInt = "integer return left operand must be Int";
inline constexpr const char* kIntReturnRightNotInt = "integer return right operand must be Int";
inline constexpr const char* kIntReturnUnknown = "unknown integer return operation";

// Whether the right operand is constant Imm rather than register B: the
// divisibility tests always take a constant.
[[gnu::always_inline]] inline bool intReturnRightIsConstant(uint8_t op, int32_t imm) {
  return op == 9 || op == 10 || imm >= 0;
}

// Operation `op` of `left` and the right operand: constant `imm` of
// `constants` (the module's pool) when intReturnRightIsConstant, else
// `rightRegister`, which is not read then. The Int or Bool goes to
// `destination`, which may be `left` itself. Gives nullptr, or the
// instruction's error with `destination` as it was; the tests come in the
// order the instruction makes them.
[[gnu::always_inline]] inline const char* evaluateIntReturn(const Module& m, const Constant* constants, uint8_t op,
                                                            int32_t imm, const value::Value& left,
                                                            const value::Value& rightRegister,
                                                            value::Value& destination) {
  if (!left.isInt()) return kIntReturnLeftNotInt;
  int64_t right;
  if (intReturnRightIsConstant(op, imm)) {
    right = constants[imm].Int;
  } else {
    if (!rightRegister.isInt()) return kIntReturnRightNotInt;
    right = rightRegister.asInt();
  }
  const int64_t x = left.asInt();
  if (op <= 4) {
    int64_t out;
    if (const char* msg = evaluateRawIntOperation(op, x, right, out, &m, imm)) return msg;
    storeInt(destination, out);
  } else if (op <= 8) {
    storeBool(destination, checked::compare(op, x, right));
  } else if (op <= 10) {
    if (right == 0) return kDivideByZero;
    const int64_t rem = preparedIntRemainder(m, imm, x, right);
    storeBool(destination, op == 9 ? rem == 0 : rem != 0);
  } else {
    return kIntReturnUnknown;
  }
  return nullptr;
}

[[gnu::always_inline]] inline const char* evaluateIntReturn(const Module& m, const Instruction& in,
                                                            const value::Value& left,
                                                            const value::Value& rightRegister,
                                                            value::Value& destination) {
  return evaluateIntReturn(m, m.Constants.data(), in.C, in.Imm, left, rightRegister, destination);
}

}  // namespace tavrine::bytecode::vm
