// Fixtures shared by the prepared forms' tests: a loop maker, a test of
// the form an instruction was given, and a table of operand constants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bytecode/module.h"
#include "bytecode/vm/assembler.h"
#include "bytecode/vm/prepared_code.h"

namespace tavrine::bytecode::testing {

// Only functions that loop are prepared: an unreachable jump back to the
// entry makes a straight-line program one.
inline const Instruction kBack = I(Opcode::JUMP, 0, 0, 0, 0);

inline bool preparedAt(const Module& m, size_t function, size_t at, vm::PreparedOpcode op) {
  return function < m.plans.preparedCode.size() && at < m.plans.preparedCode[function].size() &&
         m.plans.preparedCode[function][at].Op == vm::preparedOp(op);
}

// Constants of the operand tables of the forms' tests.
inline const std::vector<Constant> kOperands = {
    K(INT64_MAX), K(INT64_MIN), K(-1), K(0), K(1), K(2), K(7), K(-7), K(1000003), KF(3.5), KF(1e300),
    KF(-0.0), KF(0.0), KS("s"), KS("held"), KS("failed"), KF(-2.5)};
namespace operand {
enum : int32_t { Max, Min, MinusOne, Zero, One, Two, Seven, MinusSeven, Big, Float, Huge, MinusZero,
                 PlusZero, String, Held, Failed, MinusFloat };
}  // namespace operand

}  // namespace tavrine::bytecode::testing
