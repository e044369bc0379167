// The machine's prepared forms of plain instructions: every program gives
// the same value or error and instruction count plain, prepared and with
// the fast paths off, at every budget, whether the form runs or declines.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bytecode/vm/assembler.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/prepared_code.h"
#include "run_all_ways.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;

// Only functions that loop are prepared: an unreachable jump back to the
// entry makes a straight-line program one.
const Instruction kBack = I(JUMP, 0, 0, 0, 0);

bool preparedAt(const Module& m, size_t function, size_t at, vm::PreparedOpcode op) {
  return function < m.preparedCode.size() && at < m.preparedCode[function].size() &&
         m.preparedCode[function][at].Op == vm::preparedOp(op);
}

TEST(PreparedCode, ArgumentsMovedIntoASelfTailWindow) {
  // f(n, acc, x) answers acc at n <= 0, else computes n - 1 and acc + n
  // and calls itself with three MOVEs into the window r7..r9 (the
  // unoptimised shape), their sources given by each case; f(4, 0, x).
  const std::vector<Constant> k = {K(0), K(1), K(4), K(7), KS("s")};
  struct Case {
    const char* name;
    uint8_t sources[3];
    int32_t x;            // constant given as x
    bool stringInWindow;  // r9 holds a String until its MOVE (not only the MOVEs write it)
    bool prepared;
    const char* answer;
  };
  const Case cases[] = {
      {"temporaries", {5, 6, 2}, 3, false, true, "= 10"},
      // Each source is read before any argument is written: acc and x
      // trade places four times.
      {"arguments swapped", {5, 2, 1}, 3, false, true, "= 0"},
      {"a String passed on", {5, 6, 2}, 4, false, true, "= 10"},
      {"a String parameter replaced", {5, 6, 0}, 4, false, true, "= 10"},
      {"an object in the window", {5, 6, 2}, 3, true, false, "= 10"},
      {"a source in the window", {5, 7, 2}, 3, false, false, "= 0"},
  };
  for (const Case& c : cases) {
    std::vector<Instruction> loop = {loadInto(3, 0), I(LESS_EQUAL_INT, 4, 0, 3), I(JUMP_FALSE, 4, 0, 0, 4),
                                     I(RETURN, 1), I(INT_BINARY_CONST, 5, 0, 1, 1), I(ADD_INT, 6, 1, 0)};
    if (c.stringInWindow) loop.push_back(loadInto(9, 4));
    const size_t first = loop.size();
    for (uint8_t j = 0; j < 3; ++j) loop.push_back(I(MOVE, static_cast<uint8_t>(7 + j), c.sources[j]));
    loop.push_back(I(TAIL_CALL_DIRECT, 7, 3, 0, 1));
    Fn entry{{loadInto(0, 2), loadInto(1, 0), loadInto(2, c.x), I(CALL_DIRECT, 0, 0, 3, 1), I(RETURN, 0)}, 3};
    Module m = assemble(k, {entry, Fn{loop, 10, 3}});
    EXPECT_EQ(preparedAt(vm::Prepare(m), 1, first, vm::PreparedOpcode::MoveIntoSelfTail3), c.prepared) << c.name;
    EXPECT_EQ(runAllWays(m, {}, c.name).text, c.answer) << c.name;
    sweepBudgets(m, c.name);
  }
}

TEST(PreparedCode, FunctionsHandingTheFrameToEachOtherArePreparedAsLoops) {
  // f1 tests the count and hands the frame to f2, which doubles the Float,
  // counts down and hands it back; each leaves a String above its
  // arguments, which the other's frame must not keep.
  const std::vector<Constant> constants = {K(5), KF(0.5), K(0), K(1), KS("x")};
  Module m = assemble(constants,
                      {Fn{{I(LOAD_CONST, 0, 0, 0, 0), I(LOAD_CONST, 1, 0, 0, 1), I(CALL_DIRECT, 0, 0, 2, 1),
                           I(RETURN, 0)},
                          2},
                       Fn{{I(INT_BINARY_CONST, 2, 0, 5, 2), I(JUMP_FALSE, 2, 0, 0, 3), I(RETURN, 1),
                           I(LOAD_CONST, 3, 0, 0, 4), I(TAIL_CALL_DIRECT, 0, 2, 0, 2)},
                          4, 2},
                       Fn{{I(ADD_FLOAT, 1, 1, 1), I(INT_BINARY_CONST, 0, 0, 1, 3), I(LOAD_CONST, 2, 0, 0, 4),
                           I(TAIL_CALL_DIRECT, 0, 2, 0, 1)},
                          3, 2}});
  const Module prepared = vm::Prepare(m);
  EXPECT_TRUE(preparedAt(prepared, 2, 1, vm::PreparedOpcode::IntSubtractConstInPlace));
  EXPECT_EQ(runAllWays(m, {}, "a pair of functions").text, "= 16");
  sweepBudgets(m, "a pair of functions");
}

TEST(PreparedCode, ChangedCodeRunsWithoutItsStalePreparedForm) {
  // The window's second MOVE retargeted after preparation: the prepared
  // code no longer describes the function and is not run.
  std::vector<Instruction> loop = {loadInto(3, 0), I(LESS_EQUAL_INT, 4, 0, 3), I(JUMP_FALSE, 4, 0, 0, 4), I(RETURN, 1),
                                   I(INT_BINARY_CONST, 5, 0, 1, 1), I(ADD_INT, 6, 1, 0), I(MOVE, 7, 5),
                                   I(MOVE, 8, 6), I(TAIL_CALL_DIRECT, 7, 2, 0, 1)};
  Fn entry{{loadInto(0, 2), loadInto(1, 0), I(CALL_DIRECT, 0, 0, 2, 1), I(RETURN, 0)}, 2};
  Module prepared = vm::Prepare(assemble({K(0), K(1), K(4)}, {entry, Fn{loop, 9, 2}}));
  ASSERT_TRUE(preparedAt(prepared, 1, 6, vm::PreparedOpcode::MoveIntoSelfTail2));
  EXPECT_TRUE(vm::preparedCodeCurrent(prepared));
  EXPECT_EQ(run(prepared, {}, false).text, "= 10");
  prepared.Functions[1].Code[7].B = 5;  // acc' = n - 1
  EXPECT_FALSE(vm::preparedCodeCurrent(prepared));
  EXPECT_EQ(run(prepared, {}, false).text, "= 0");
}

// Constants of the operand tables below.
const std::vector<Constant> kOperands = {
    K(INT64_MAX), K(INT64_MIN), K(-1), K(0), K(1), K(2), K(7), K(-7), K(1000003), KF(3.5), KF(1e300),
    KF(-0.0), KF(0.0), KS("s"), KS("held"), KS("failed"), KF(-2.5)};
namespace operand {
enum : int32_t { Max, Min, MinusOne, Zero, One, Two, Seven, MinusSeven, Big, Float, Huge, MinusZero,
                 PlusZero, String, Held, Failed, MinusFloat };
}  // namespace operand

TEST(PreparedCode, IntConstantOperationsAtIntsEdges) {
  // r1 = r0 <op> constant, answered as [r1]; the operand is a constant too.
  struct Case {
    uint8_t operation;  // INT_BINARY_CONST's C
    int32_t operand, constant;
    bool prepared;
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
      Module m = assemble(kOperands, {Fn{{loadInto(0, c.operand),
                                          I(INT_BINARY_CONST, destination, 0, c.operation, c.constant),
                                          I(MAKE_VECTOR, 2, destination, 0, 1), I(RETURN, 2), kBack},
                                         3}});
      const Opcode at = vm::Prepare(m).preparedCode.empty() ? INT_BINARY_CONST : vm::Prepare(m).preparedCode[0][1].Op;
      EXPECT_EQ(at != INT_BINARY_CONST, c.prepared) << label;
      if (destination == 0 && c.operation <= 2) {
        EXPECT_EQ(at, vm::preparedOp(static_cast<vm::PreparedOpcode>(
                          static_cast<uint8_t>(vm::PreparedOpcode::IntAddConstInPlace) + c.operation)))
            << label;
      }
      Outcome plain = runAllWays(m, {}, label);
      EXPECT_EQ(plain.text, c.answer) << label;
      sweepBudgets(m, label);
    }
}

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
    Module m = assemble(kOperands, {Fn{{loadInto(0, c.left), loadInto(1, c.right),
                                        I(INT_ADD_REMAINDER_CONST, 2, 0, 1, c.constant), I(MAKE_VECTOR, 3, 2, 0, 1),
                                        I(RETURN, 3), kBack},
                                       4}});
    EXPECT_EQ(preparedAt(vm::Prepare(m), 0, 2, vm::PreparedOpcode::IntAddRemainderConst), c.prepared) << label;
    EXPECT_EQ(runAllWays(m, {}, label).text, c.answer) << label;
    sweepBudgets(m, label);
  }
}

TEST(PreparedCode, ComparisonsRunTheirJumpFalse) {
  // [r0 <relation> r1, "held" or "failed"] by the branch the JUMP_FALSE took.
  struct Case {
    Opcode op;
    int32_t left, right;
    const char* answer;
  };
  const Case cases[] = {
      {LESS_INT, operand::Min, operand::Max, "= [true \"held\"]"},
      {LESS_INT, operand::Max, operand::Min, "= [false \"failed\"]"},
      {LESS_INT, operand::Seven, operand::Seven, "= [false \"failed\"]"},
      {LESS_EQUAL_INT, operand::Seven, operand::Seven, "= [true \"held\"]"},
      {LESS_EQUAL_INT, operand::Zero, operand::MinusOne, "= [false \"failed\"]"},
      {EQUAL_INT, operand::Min, operand::Min, "= [true \"held\"]"},
      {EQUAL_INT, operand::Min, operand::Max, "= [false \"failed\"]"},
      {LESS_INT, operand::Float, operand::One, "! t.tvn:3:1: LESS_INT operands must be Int"},
      {LESS_EQUAL_INT, operand::One, operand::String, "! t.tvn:3:1: LESS_EQUAL_INT operands must be Int"},
      {EQUAL_INT, operand::PlusZero, operand::Zero, "! t.tvn:3:1: EQUAL_INT operands must be Int"},
      {LESS_FLOAT, operand::MinusFloat, operand::Float, "= [true \"held\"]"},
      {LESS_FLOAT, operand::Huge, operand::Float, "= [false \"failed\"]"},
      {LESS_EQUAL_FLOAT, operand::Float, operand::Huge, "= [true \"held\"]"},
      {LESS_EQUAL_FLOAT, operand::Float, operand::Float, "= [true \"held\"]"},
      {EQUAL_FLOAT, operand::MinusZero, operand::PlusZero, "= [true \"held\"]"},
      {EQUAL_FLOAT, operand::Huge, operand::Float, "= [false \"failed\"]"},
      {LESS_FLOAT, operand::One, operand::Float, "! t.tvn:3:1: LESS_FLOAT operands must be Float"},
      {EQUAL_FLOAT, operand::Float, operand::String, "! t.tvn:3:1: EQUAL_FLOAT operands must be Float"},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(String(c.op)) + " of constants " + std::to_string(c.left) + ", " +
                              std::to_string(c.right);
    Module m = assemble(kOperands, {Fn{{loadInto(0, c.left), loadInto(1, c.right), I(c.op, 2, 0, 1),
                                        I(JUMP_FALSE, 2, 0, 0, 6), loadInto(3, operand::Held), I(JUMP, 0, 0, 0, 7),
                                        loadInto(3, operand::Failed), I(MAKE_VECTOR, 4, 2, 0, 2), I(RETURN, 4),
                                        kBack},
                                       5}});
    const Module prepared = vm::Prepare(m);
    EXPECT_TRUE(!prepared.preparedCode.empty() && prepared.preparedCode[0][2].Op != c.op) << label;
    EXPECT_EQ(runAllWays(m, {}, label).text, c.answer) << label;
    sweepBudgets(m, label);
  }
}

TEST(PreparedCode, IntCompareJumpsByRelation) {
  // ["held" or "failed"] by the branch INT_COMPARE_JUMP_FALSE of r0 and r1 took.
  using vm::PreparedOpcode;
  struct Case {
    uint8_t relation;  // C
    int32_t left, right;
    PreparedOpcode form;
    const char* answer;
  };
  const char* const notInt = "! t.tvn:3:1: integer comparison operands must be Int";
  const Case cases[] = {
      {5, operand::Min, operand::Min, PreparedOpcode::IntEqualJumpFalse, "= [\"held\"]"},
      {5, operand::Min, operand::Max, PreparedOpcode::IntEqualJumpFalse, "= [\"failed\"]"},
      {5, operand::PlusZero, operand::Zero, PreparedOpcode::IntEqualJumpFalse, notInt},
      {6, operand::Min, operand::Max, PreparedOpcode::IntLessJumpFalse, "= [\"held\"]"},
      {6, operand::Seven, operand::Seven, PreparedOpcode::IntLessJumpFalse, "= [\"failed\"]"},
      {6, operand::Float, operand::One, PreparedOpcode::IntLessJumpFalse, notInt},
      {7, operand::Seven, operand::Seven, PreparedOpcode::IntLessEqualJumpFalse, "= [\"held\"]"},
      {7, operand::Zero, operand::MinusOne, PreparedOpcode::IntLessEqualJumpFalse, "= [\"failed\"]"},
      {7, operand::One, operand::String, PreparedOpcode::IntLessEqualJumpFalse, notInt},
  };
  for (const Case& c : cases) {
    const std::string label = "relation " + std::to_string(c.relation) + " of constants " + std::to_string(c.left) +
                              ", " + std::to_string(c.right);
    Module m = assemble(kOperands, {Fn{{loadInto(0, c.left), loadInto(1, c.right),
                                        I(INT_COMPARE_JUMP_FALSE, 0, 1, c.relation, 5), loadInto(3, operand::Held),
                                        I(JUMP, 0, 0, 0, 6), loadInto(3, operand::Failed), I(MAKE_VECTOR, 4, 3, 0, 1),
                                        I(RETURN, 4), kBack},
                                       5}});
    EXPECT_TRUE(preparedAt(vm::Prepare(m), 0, 2, c.form)) << label;
    EXPECT_EQ(runAllWays(m, {}, label).text, c.answer) << label;
    sweepBudgets(m, label);
  }
  // A jump back to the entry, which keeps the plain compare (the entry's
  // plans come first there): f(n, limit) counts n up past limit.
  Fn entry{{loadInto(0, operand::MinusSeven), loadInto(1, operand::Two), I(CALL_DIRECT, 0, 0, 2, 1), I(RETURN, 0)}, 2};
  Fn count{{I(INT_BINARY_CONST, 0, 0, 0, operand::One), I(INT_COMPARE_JUMP_FALSE, 1, 0, 6, 0),
            I(MAKE_VECTOR, 3, 0, 0, 1), I(RETURN, 3)},
           4,
           2};
  Module back = assemble(kOperands, {entry, count});
  EXPECT_FALSE(preparedAt(vm::Prepare(back), 1, 1, PreparedOpcode::IntLessJumpFalse));
  EXPECT_EQ(runAllWays(back, {}, "back to the entry").text, "= [3]");
  sweepBudgets(back, "back to the entry");
}

TEST(PreparedCode, AComparisonsJumpBackToTheEntry) {
  // f(n, limit) counts n up to limit with a JUMP_FALSE back to its first
  // instruction, then answers [n].
  Fn entry{{loadInto(0, operand::MinusSeven), loadInto(1, operand::Two), I(CALL_DIRECT, 0, 0, 2, 1), I(RETURN, 0)}, 2};
  Fn count{{I(INT_BINARY_CONST, 0, 0, 0, operand::One), I(LESS_INT, 2, 1, 0), I(JUMP_FALSE, 2, 0, 0, 0),
            I(MAKE_VECTOR, 3, 0, 0, 1), I(RETURN, 3)},
           4,
           2};
  Module m = assemble(kOperands, {entry, count});
  EXPECT_EQ(runAllWays(m, {}, "count").text, "= [3]");
  sweepBudgets(m, "count");
}

TEST(PreparedCode, FloatOperandsAreKnownOnlyWhereEveryPathTestedThem) {
  // f(x, y, b) with each case's body; `at` is the instruction whose form
  // is checked, `known` whether it skips its operand tests.
  const std::vector<Constant> k = {KF(1.5), KF(2.0), K(2), KB(true), KB(false), KS("s"), KF(1e300), KF(2.5)};
  struct Case {
    const char* name;
    std::vector<Instruction> body;
    int32_t x, y, b;
    size_t at;
    vm::PreparedOpcode form;
    bool known;
    const char* answer;
  };
  using vm::PreparedOpcode;
  const Case cases[] = {
      {"tested just before", {I(MULTIPLY_FLOAT, 3, 0, 1), I(ADD_FLOAT, 4, 3, 1), I(RETURN, 4)}, 0, 1, 3, 1,
       PreparedOpcode::AddFloatKnown, true, "= 5"},
      {"tested on one path only",
       {I(JUMP_FALSE, 2, 0, 0, 2), I(MULTIPLY_FLOAT, 3, 0, 1), I(SUBTRACT_FLOAT, 4, 0, 1), I(RETURN, 4)}, 2, 1, 4, 2,
       PreparedOpcode::SubtractFloatKnown, false, "! t.tvn:3:2: SUBTRACT_FLOAT operands must be Float"},
      {"overwritten by a call",
       {I(MULTIPLY_FLOAT, 3, 0, 1), I(CALL_DIRECT, 0, 5, 0, 2), I(MULTIPLY_FLOAT, 4, 0, 1), I(RETURN, 4)}, 0, 1, 3,
       2, PreparedOpcode::MultiplyFloatKnown, false, "! t.tvn:3:2: MULTIPLY_FLOAT operands must be Float"},
      {"moved from an untested register",
       {I(MULTIPLY_FLOAT, 3, 0, 1), I(MOVE, 0, 2), I(MULTIPLY_FLOAT, 4, 0, 1), I(RETURN, 4)}, 0, 1, 3, 2,
       PreparedOpcode::MultiplyFloatKnown, false, "! t.tvn:3:2: MULTIPLY_FLOAT operands must be Float"},
      {"moved from a tested register",
       {I(MULTIPLY_FLOAT, 3, 0, 1), I(MOVE, 5, 0), I(MULTIPLY_FLOAT, 4, 5, 1), I(RETURN, 4)}, 0, 1, 3, 2,
       PreparedOpcode::MultiplyFloatKnown, true, "= 3"},
      {"an Int on the way back",
       {I(MULTIPLY_FLOAT, 3, 0, 1), I(MULTIPLY_FLOAT, 4, 0, 1), I(JUMP_FALSE, 2, 0, 0, 6), loadInto(0, 2),
        loadInto(2, 4), I(JUMP, 0, 0, 0, 1), I(RETURN, 4)},
       0, 1, 3, 1, PreparedOpcode::MultiplyFloatKnown, false, "! t.tvn:2:2: MULTIPLY_FLOAT operands must be Float"},
      {"a comparison and its jump",
       {I(MULTIPLY_FLOAT, 3, 0, 1), I(LESS_FLOAT, 4, 1, 0), I(JUMP_FALSE, 4, 0, 0, 4), I(RETURN, 0), I(RETURN, 1)},
       0, 1, 3, 1, PreparedOpcode::LessFloatJumpFalseKnown, true, "= 2"},
      {"a result that is not finite",
       {I(ADD_FLOAT, 3, 0, 1), I(MULTIPLY_FLOAT, 4, 0, 1), I(RETURN, 4)}, 6, 6, 3, 1,
       PreparedOpcode::MultiplyFloatKnown, true, "! t.tvn:2:2: numeric result is not finite"},
      {"a constant loaded over a String",
       {loadInto(0, 7), I(MULTIPLY_FLOAT, 3, 0, 0), I(RETURN, 3)}, 5, 1, 3, 1, PreparedOpcode::MultiplyFloatKnown,
       true, "= 6.25"},
  };
  for (const Case& c : cases) {
    Fn entry{{loadInto(0, c.x), loadInto(1, c.y), loadInto(2, c.b), I(CALL_DIRECT, 0, 0, 3, 1), I(RETURN, 0)}, 3};
    Fn two{{loadInto(0, 2), loadInto(1, 2), I(RETURN, 0)}, 2};
    std::vector<Instruction> body = c.body;
    body.push_back(kBack);
    Module m = assemble(k, {entry, Fn{body, 6, 3}, two});
    EXPECT_EQ(preparedAt(vm::Prepare(m), 1, c.at, c.form), c.known) << c.name;
    EXPECT_EQ(runAllWays(m, {}, c.name).text, c.answer) << c.name;
    sweepBudgets(m, c.name);
  }
}

}  // namespace
}  // namespace tavrine::bytecode::testing
