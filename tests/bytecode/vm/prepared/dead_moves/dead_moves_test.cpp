// The MOVEs out of registers that die there: the prepared form takes
// exactly those (never a source read again, on a later pass of a loop
// included, nor a MOVE into its own register), in functions that loop and
// in those that do not, and every program gives the same value or error
// and instruction count every way, at every budget: a source still live
// keeps its value.
#include <gtest/gtest.h>

#include <cstdint>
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
using vm::PreparedOpcode;

const std::vector<Constant> kDeadMoveConstants = {K(0), K(1), K(2), K(3), KS("s")};
namespace deadk {
enum : int32_t { Zero, One, Two, Three, Text };
}

Instruction deadLoad(uint8_t r, int32_t k) { return I(LOAD_CONST, r, 0, 0, k); }

// The instructions of function `function` that got the form.
std::vector<int> deadMovesOf(const Module& m, size_t function) {
  std::vector<int> at;
  if (function >= m.plans.preparedCode.size()) return at;
  const std::vector<Instruction>& code = m.plans.preparedCode[function];
  for (size_t i = 0; i < code.size(); ++i)
    if (code[i].Op == vm::preparedOp(PreparedOpcode::MoveDeadSource)) at.push_back(static_cast<int>(i));
  return at;
}

TEST(DeadMoves, StraightLineMovesOfObjectsAndScalars) {
  // r2 starts as [1 2]; each body runs alone and, with a jump back to the
  // entry that never runs after it, as a function that loops.
  const std::vector<Instruction> start = {deadLoad(0, deadk::One), deadLoad(1, deadk::Two), I(MAKE_VECTOR, 2, 0, 0, 2)};
  struct Case {
    const char* name;
    std::vector<Instruction> body;  // after `start`, from instruction 3
    std::vector<int> dead;
    const char* answer;
  };
  const Case cases[] = {
      {"a vector handed on", {I(MOVE, 3, 2), I(VECTOR_APPEND, 4, 3, 0), I(RETURN, 4)}, {3}, "= [1 2 1]"},
      {"a vector read again after the move",
       {I(MOVE, 3, 2), I(VECTOR_APPEND, 4, 3, 0), I(MOVE, 5, 2), I(MOVE, 6, 4), I(MAKE_VECTOR, 5, 5, 0, 2),
        I(RETURN, 5)},
       {5, 6},
       "= [[1 2] [1 2 1]]"},
      {"the source read by the next instruction",
       {I(MOVE, 3, 2), I(VECTOR_APPEND, 4, 2, 3), I(RETURN, 4)},
       {},
       "= [1 2 [1 2]]"},
      {"the source written before it is read",
       {I(MOVE, 3, 2), deadLoad(2, deadk::Zero), I(VECTOR_APPEND, 4, 3, 2), I(RETURN, 4)},
       {3},
       "= [1 2 0]"},
      {"an Int and a String",
       {deadLoad(4, deadk::Text), I(MOVE, 5, 0), I(MOVE, 6, 4), I(MAKE_VECTOR, 5, 5, 0, 2), I(MOVE, 7, 0),
        I(MAKE_VECTOR, 6, 7, 0, 1), I(MOVE, 3, 6), I(MOVE, 4, 5), I(MAKE_VECTOR, 3, 3, 0, 2), I(RETURN, 3)},
       {5, 7, 9, 10},
       "= [[1] [1 \"s\"]]"},
      {"a move into its own register", {I(MOVE, 2, 2), I(RETURN, 2)}, {}, "= [1 2]"},
      {"a move of nil", {I(MOVE, 2, 5), I(RETURN, 2)}, {3}, "= nil"},
  };
  for (const Case& c : cases) {
    for (bool loops : {false, true}) {
      std::vector<Instruction> code = start;
      code.insert(code.end(), c.body.begin(), c.body.end());
      if (loops) code.push_back(kBack);
      const std::string name = std::string(c.name) + (loops ? ", in a function that loops" : "");
      Module m = assemble(kDeadMoveConstants, {Fn{code, 8}});
      EXPECT_EQ(deadMovesOf(vm::Prepare(m), 0), c.dead) << name;
      EXPECT_EQ(runAllWays(m, {}, name).text, c.answer) << name;
      sweepBudgets(m, name);
    }
  }
}

TEST(DeadMoves, LoopsKeepWhatTheNextPassReads) {
  // f(i, n, v) for i from 0 while i < 3. Read again: each pass copies v
  // into r3 and appends i to the copy, v itself read by the next pass and
  // after the loop. Handed on: each pass appends i to v and moves the new
  // version back into v's register.
  struct Case {
    const char* name;
    std::vector<Instruction> loop;
    std::vector<int> dead;
    const char* answer;
  };
  const Case cases[] = {
      {"read again",
       {I(INT_COMPARE_JUMP_FALSE, 0, 1, 6, 5), I(MOVE, 3, 2), I(VECTOR_APPEND, 4, 3, 0),
        I(INT_BINARY_CONST, 0, 0, 0, deadk::One), I(JUMP, 0, 0, 0, 0), I(MOVE, 5, 2), I(MOVE, 6, 4),
        I(MAKE_VECTOR, 5, 5, 0, 2), I(RETURN, 5)},
       {5, 6},
       "= [[] [2]]"},
      {"handed on",
       {I(INT_COMPARE_JUMP_FALSE, 0, 1, 6, 5), I(VECTOR_APPEND, 3, 2, 0), I(MOVE, 2, 3),
        I(INT_BINARY_CONST, 0, 0, 0, deadk::One), I(JUMP, 0, 0, 0, 0), I(RETURN, 2)},
       {2},
       "= [0 1 2]"},
  };
  for (const Case& c : cases) {
    Fn entry{{deadLoad(0, deadk::Zero), deadLoad(1, deadk::Three), I(MAKE_VECTOR, 2, 0, 0, 0), I(CALL_DIRECT, 0, 0, 3, 1),
              I(RETURN, 0)},
             3};
    Module m = assemble(kDeadMoveConstants, {entry, Fn{c.loop, 8, 3}});
    EXPECT_EQ(deadMovesOf(vm::Prepare(m), 1), c.dead) << c.name;
    EXPECT_EQ(runAllWays(m, {}, c.name).text, c.answer) << c.name;
    sweepBudgets(m, c.name);
  }
}

}  // namespace
}  // namespace tavrine::bytecode::testing
