// The compare-jumps forms: comparisons with the JUMP_FALSE after them, and
// INT_COMPARE_JUMP_FALSE by relation. Every program gives the same value
// or error and instruction count every way, at every budget, whether the
// form runs or declines.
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

// Runs small programs whose comparison decides a branch, and checks both the opcode preparation
// puts there and the answer of every way of running. The table cases load two constants, compare
// them and return the branch taken; operands of the wrong kind must still end in the plain
// instruction's error. Two counting loops then jump back to a function's first instruction, one
// through INT_COMPARE_JUMP_FALSE and one through LESS_INT with its JUMP_FALSE.
TEST(PreparedCode, ComparisonsRunTheirJumpFalse) {
  // [r0 <relation> r1, "held" or "failed"] by the branch the JUMP_FALSE took.
  struct Case {
    Opcode op;
    // Indexes into kOperands, not the numbers compared.
    int32_t left, right;
    const char* answer;
  };
  // Equal operands tell the relations apart: Seven with Seven fails LESS_INT but holds for
  // LESS_EQUAL_INT. PlusZero is a Float, so EQUAL_INT rejects it beside Zero instead of
  // converting, while EQUAL_FLOAT holds for the two signed zeros.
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
    // The comparison is instruction 2, which errors name as 3:1, counting instructions and
    // functions from one. A false r2 jumps to 6 and loads Failed; a true one loads Held and skips
    // to 7. The vector takes r2 with r3, so a form that branched without writing its Bool would
    // show.
    Module m = assemble(kOperands, {Fn{{loadInto(0, c.left), loadInto(1, c.right), I(c.op, 2, 0, 1),
                                        I(JUMP_FALSE, 2, 0, 0, 6), loadInto(3, operand::Held), I(JUMP, 0, 0, 0, 7),
                                        loadInto(3, operand::Failed), I(MAKE_VECTOR, 4, 2, 0, 2), I(RETURN, 4),
                                        kBack},
                                       5}});
    const Module prepared = vm::Prepare(m);
    // Without this the test could pass on the plain comparison alone. The check for empty comes
    // first because the index after it needs an entry.
    EXPECT_TRUE(!prepared.plans.preparedCode.empty() && prepared.plans.preparedCode[0][2].Op != c.op) << label;
    EXPECT_EQ(runAllWays(m, {}, label).text, c.answer) << label;
    // The form covers two instructions, so a budget can run out between the comparison and its
    // jump.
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
    // This instruction has no destination for a Bool, so the vector holds r3 alone. A failed
    // relation jumps to 5, a held one goes on to 3 and then skips to 6.
    Module m = assemble(kOperands, {Fn{{loadInto(0, c.left), loadInto(1, c.right),
                                        I(INT_COMPARE_JUMP_FALSE, 0, 1, c.relation, 5), loadInto(3, operand::Held),
                                        I(JUMP, 0, 0, 0, 6), loadInto(3, operand::Failed), I(MAKE_VECTOR, 4, 3, 0, 1),
                                        I(RETURN, 4), kBack},
                                       5}});
    // The relation in C picks the form, so it is expected even where an operand is not Int and the
    // run must end in the plain error.
    EXPECT_TRUE(preparedAt(vm::Prepare(m), 0, 2, c.form)) << label;
    EXPECT_EQ(runAllWays(m, {}, label).text, c.answer) << label;
    sweepBudgets(m, label);
  }
  // A jump back to the entry, which keeps the plain compare (the entry's
  // plans come first there): f(n, limit) counts n up past limit.
  Fn entry{{loadInto(0, operand::MinusSeven), loadInto(1, operand::Two), I(CALL_DIRECT, 0, 0, 2, 1), I(RETURN, 0)}, 2};
  // The relation tested is limit < n, with r1 on the left. From -7 with limit 2, n is raised ten
  // times: at 2 the comparison 2 < 2 fails and jumps to 0, at 3 it holds and falls through to [3].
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
  // The same count with the Bool kept in r2: each n from -6 to 2 gives false and jumps back, nine
  // times in all, and 3 falls through. Only the results are checked here, not which form was
  // chosen.
  Fn count{{I(INT_BINARY_CONST, 0, 0, 0, operand::One), I(LESS_INT, 2, 1, 0), I(JUMP_FALSE, 2, 0, 0, 0),
            I(MAKE_VECTOR, 3, 0, 0, 1), I(RETURN, 3)},
           4,
           2};
  Module m = assemble(kOperands, {entry, count});
  EXPECT_EQ(runAllWays(m, {}, "count").text, "= [3]");
  sweepBudgets(m, "count");
}

}  // namespace
}  // namespace tavrine::bytecode::testing
