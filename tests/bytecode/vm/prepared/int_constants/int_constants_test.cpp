// The int-constants forms: INT_BINARY_CONST and INT_ADD_REMAINDER_CONST by
// operation, in place or by division magic, at the edges of Int. Every
// program gives the same value or error and instruction count every way,
// at every budget, whether the form runs or declines.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bytecode/vm/assembler.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/prepared/prepared_forms.h"
#include "bytecode/vm/prepared_code.h"
#include "bytecode/vm/run_all_ways.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;

// Operations 0, 1, 2 and 4 are add, subtract, multiply and remainder. The remainder takes the
// dividend's sign: Min is -2^63 and 2^63 leaves 1 over 7, so Min by 7 answers -1. Results outside
// Int must fail rather than wrap, as Max + 1 does.
TEST(PreparedCode, IntConstantOperationsAtIntsEdges) {
  // r1 = r0 <op> constant, answered as [r1]; the operand is a constant too.
  struct Case {
    uint8_t operation;  // INT_BINARY_CONST's C
    // Both are indices into kOperands, not the Int values themselves.
    int32_t operand, constant;
    // Whether preparation replaces the instruction, which it settles from the constant and not the
    // operand. A Float operand therefore still expects true and fails only when run, while a zero
    // divisor expects the plain opcode to stay.
    bool prepared;
    // "= " starts a value and "! " an error. The error's first number is the instruction's index
    // plus one, so 2:1 is the arithmetic at index 1.
    const char* answer;
  };
  const Case cases[] = {
      {0, operand::Seven, operand::One, true, "= [8]"},
      {0, operand::Max, operand::One, true, "! t.tvn:2:1: Int arithmetic overflow"},
      {0, operand::Min, operand::MinusOne, true, "! t.tvn:2:1: Int arithmetic overflow"},
      {0, operand::Max, operand::Min, true, "= [-1]"},
      {0, operand::Float, operand::One, true, "! t.tvn:2:1: integer constant operation left operand must be Int"},
      {1, operand::Min, operand::One, true, "! t.tvn:2:1: Int arithmetic overflow"},
      {1, operand::MinusOne, operand::Max, true, "= [-9223372036854775808]"},
      {1, operand::String, operand::One, true, "! t.tvn:2:1: integer constant operation left operand must be Int"},
      {2, operand::Max, operand::Two, true, "! t.tvn:2:1: Int arithmetic overflow"},
      {2, operand::Min, operand::MinusOne, true, "! t.tvn:2:1: Int arithmetic overflow"},
      {2, operand::MinusSeven, operand::Seven, true, "= [-49]"},
      {4, operand::Big, operand::Seven, true, "= [4]"},
      {4, operand::MinusSeven, operand::Two, true, "= [-1]"},
      {4, operand::Seven, operand::MinusSeven, true, "= [0]"},
      {4, operand::Max, operand::Big, true, "= [675344]"},
      {4, operand::Min, operand::MinusOne, true, "= [0]"},
      {4, operand::Min, operand::Seven, true, "= [-1]"},
      {4, operand::Min, operand::Max, true, "= [-1]"},
      {4, operand::Two, operand::Big, true, "= [2]"},
      {4, operand::MinusOne, operand::Big, true, "= [-1]"},
      {4, operand::Seven, operand::Zero, false, "! t.tvn:2:1: cannot divide by zero"},
      {4, operand::Float, operand::Seven, true, "! t.tvn:2:1: integer constant operation left operand must be Int"},
  };
  // Each into another register, then in place (the operand's register the
  // destination, which has forms of its own for 0 to 2).
  for (const uint8_t destination : {1, 0})
    for (const Case& c : cases) {
      const std::string label = "operation " + std::to_string(c.operation) + " of constants " +
                                std::to_string(c.operand) + ", " + std::to_string(c.constant) + " into r" +
                                std::to_string(destination);
      // The vector goes into r2, which neither destination uses, so one program shape serves both
      // passes. kBack comes after RETURN and leaves the positions before it unchanged.
      Module m = assemble(kOperands, {Fn{{loadInto(0, c.operand),
                                          I(INT_BINARY_CONST, destination, 0, c.operation, c.constant),
                                          I(MAKE_VECTOR, 2, destination, 0, 1), I(RETURN, 2), kBack},
                                         3}});
      // With preparedCode empty there is no [0][1] to read, so that case counts as the plain
      // opcode.
      const Opcode at = vm::Prepare(m).plans.preparedCode.empty() ? INT_BINARY_CONST : vm::Prepare(m).plans.preparedCode[0][1].Op;
      EXPECT_EQ(at != INT_BINARY_CONST, c.prepared) << label;
      if (destination == 0 && c.operation <= 2) {
        // This relies on the in-place forms for add, subtract and multiply being consecutive
        // enumerators in the order of the operation numbers: operation 2 must land on
        // IntAddConstInPlace + 2. Remainder in place is held only to the check above.
        EXPECT_EQ(at, vm::preparedOp(static_cast<vm::PreparedOpcode>(
                          static_cast<uint8_t>(vm::PreparedOpcode::IntAddConstInPlace) + c.operation)))
            << label;
      }
      Outcome plain = runAllWays(m, {}, label);
      // The literal answer pins the result itself, which agreement between the ways of running
      // could not do alone.
      EXPECT_EQ(plain.text, c.answer) << label;
      sweepBudgets(m, label);
    }
}

// The sum has to fit Int before the remainder is taken. Max + 1 by 7 fails even though 2^63 leaves
// a remainder of 1 that would fit, while Max + Min is -1 and goes through.
TEST(PreparedCode, IntAddRemainderByAConstantAtIntsEdges) {
  // r2 = (r0 + r1) remainder constant, answered as [r2].
  struct Case {
    int32_t left, right, constant;
    bool prepared;
    const char* answer;
  };
  // Validation refuses a divisor that is not a non-zero Int constant, so
  // every case has the form.
  const Case cases[] = {
      {operand::Seven, operand::One, operand::Big, true, "= [8]"},
      {operand::Max, operand::Min, operand::Seven, true, "= [-1]"},
      {operand::MinusSeven, operand::MinusOne, operand::Seven, true, "= [-1]"},
      {operand::Max, operand::Min, operand::Max, true, "= [-1]"},
      {operand::Max, operand::Zero, operand::Big, true, "= [675344]"},
      {operand::Min, operand::Zero, operand::Seven, true, "= [-1]"},
      {operand::Min, operand::Zero, operand::MinusSeven, true, "= [-1]"},
      {operand::Min, operand::Zero, operand::MinusOne, true, "= [0]"},
      {operand::Seven, operand::Zero, operand::One, true, "= [0]"},
      {operand::Max, operand::One, operand::Seven, true, "! t.tvn:3:1: Int arithmetic overflow"},
      {operand::Min, operand::MinusOne, operand::Seven, true, "! t.tvn:3:1: Int arithmetic overflow"},
      {operand::Float, operand::One, operand::Seven, true, "! t.tvn:3:1: integer add-remainder operands must be Int"},
      {operand::One, operand::String, operand::Seven, true,
       "! t.tvn:3:1: integer add-remainder operands must be Int"},
  };
  for (const Case& c : cases) {
    const std::string label = "constants " + std::to_string(c.left) + " + " + std::to_string(c.right) +
                              " remainder " + std::to_string(c.constant);
    // Two loads come first, so the tested instruction is at index 2 and its errors read 3:1.
    Module m = assemble(kOperands, {Fn{{loadInto(0, c.left), loadInto(1, c.right),
                                        I(INT_ADD_REMAINDER_CONST, 2, 0, 1, c.constant), I(MAKE_VECTOR, 3, 2, 0, 1),
                                        I(RETURN, 3), kBack},
                                       4}});
    // The form is expected for the Float and String rows too, because operand kinds are met only
    // at run time, where those rows must still give the plain instruction's message.
    EXPECT_EQ(preparedAt(vm::Prepare(m), 0, 2, vm::PreparedOpcode::IntAddRemainderConst), c.prepared) << label;
    EXPECT_EQ(runAllWays(m, {}, label).text, c.answer) << label;
    // Failing rows are swept as well, so a budget that runs out before the error is covered too.
    sweepBudgets(m, label);
  }
}

}  // namespace
}  // namespace tavrine::bytecode::testing
