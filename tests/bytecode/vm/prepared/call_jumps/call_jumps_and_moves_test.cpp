// The plain MOVE and CALL run their own instruction alone: MOVEs one after
// another are no prepared form (a batch of them ran no faster), and a
// CALL's JUMP_FALSE runs with it only in its prepared form, in functions
// that loop and in those that do not. Every program gives the same value
// or error and instruction count every way, at every budget (one that
// runs out within a run of MOVEs included).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bytecode/vm/assembler.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/prepared_code.h"
#include "bytecode/vm/run_all_ways.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;
using vm::PreparedOpcode;

const std::vector<Constant> kMoveConstants = {K(0), K(1), K(4), KF(3.5)};
namespace movek {
enum : int32_t { Zero, One, Four, Float };
}

PreparedOpcode preparedFormAt(const Module& m, size_t function, size_t at) {
  if (function >= m.plans.preparedCode.size() || at >= m.plans.preparedCode[function].size()) return PreparedOpcode::PreparedBefore;
  const Opcode op = m.plans.preparedCode[function][at].Op;
  return vm::isPreparedOp(op) ? vm::asPreparedOp(op) : PreparedOpcode::PreparedBefore;
}

TEST(MoveRuns, MovesOneAfterAnotherInALoopOverObjectsAndScalars) {
  // f(i, n, v): while i < n, v := append(v's copy, i); then [v, the copy of
  // the last pass]. The MOVEs at 1 to 3 move a vector twice (its first
  // register is read again after the loop, its second is not) and an Int;
  // those at 6 and 7 fill the result's window.
  Fn loop{{I(INT_COMPARE_JUMP_FALSE, 0, 1, 6, 7), I(MOVE, 3, 2), I(MOVE, 4, 3), I(MOVE, 5, 0),
           I(VECTOR_APPEND, 2, 4, 5), I(INT_BINARY_CONST, 0, 0, 0, movek::One), I(JUMP, 0, 0, 0, 0), I(MOVE, 6, 2),
           I(MOVE, 7, 3), I(MAKE_VECTOR, 6, 6, 0, 2), I(RETURN, 6)},
          8, 3};
  Fn entry{{I(LOAD_CONST, 0, 0, 0, movek::Zero), I(LOAD_CONST, 1, 0, 0, movek::Four), I(MAKE_VECTOR, 2, 0, 0, 0),
            I(CALL_DIRECT, 0, 0, 3, 1), I(RETURN, 0)},
           3};
  Module m = assemble(kMoveConstants, {entry, loop});
  EXPECT_EQ(runAllWays(m, {}, "moves").text, "= [[0 1 2 3] [0 1 2]]");
  sweepBudgets(m, "moves");
}

TEST(CallJumps, AComparisonCalledOnceInAFunctionThatDoesNotLoop) {
  // The entry calls an ordering callback once and tests its answer: 1 when
  // 0 < 4 holds (or, swapped, 4 < 0), else 0; a Float argument takes the
  // plain call, and an Int answer fails at the JUMP_FALSE.
  struct Case {
    const char* name;
    std::vector<Instruction> callee;
    int32_t second;
    const char* answer;
  };
  const Case cases[] = {
      {"less", {I(LESS_NUMBER, 0, 0, 1), I(RETURN, 0)}, movek::Four, "= 1"},
      {"less, swapped", {I(LESS_NUMBER, 0, 1, 0), I(RETURN, 0)}, movek::Four, "= 0"},
      {"equal", {I(EQUAL_NUMBER, 0, 0, 1), I(RETURN, 0)}, movek::Four, "= 0"},
      {"less, a Float", {I(LESS_NUMBER, 0, 0, 1), I(RETURN, 0)}, movek::Float, "= 1"},
      {"an Int answer", {I(ADD_INT, 0, 0, 1), I(RETURN, 0)}, movek::Four, "! t.tvn:5:1: r3 is not Bool"},
  };
  for (const Case& c : cases) {
    Fn entry{{I(LOAD_FUNCTION, 0, 0, 0, 1), I(LOAD_CONST, 1, 0, 0, movek::Zero), I(LOAD_CONST, 2, 0, 0, c.second),
              I(CALL, 3, 0, 1, 2), I(JUMP_FALSE, 3, 0, 0, 7), I(LOAD_CONST, 4, 0, 0, movek::One), I(RETURN, 4),
              I(LOAD_CONST, 4, 0, 0, movek::Zero), I(RETURN, 4)},
             5};
    Module m = assemble(kMoveConstants, {entry, Fn{c.callee, 2, 2}});
    EXPECT_EQ(preparedFormAt(vm::Prepare(m), 0, 3), PreparedOpcode::CallJumpFalse) << c.name;
    EXPECT_EQ(runAllWays(m, {}, c.name).text, c.answer) << c.name;
    sweepBudgets(m, c.name);
  }
}

}  // namespace
}  // namespace tavrine::bytecode::testing
