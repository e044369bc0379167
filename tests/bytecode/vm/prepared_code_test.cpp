// Prepared code that no longer describes its function is not run (each
// family's own forms are tested in prepared/<family>/).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bytecode/vm/assembler.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/prepared/prepared_forms.h"
#include "bytecode/vm/prepared_code.h"
#include "run_all_ways.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;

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
  // A MOVE of the tail call's arguments retargeted after preparation: the
  // prepared code no longer describes the function and is not run.
  std::vector<Instruction> loop = {loadInto(3, 0), I(LESS_EQUAL_INT, 4, 0, 3), I(JUMP_FALSE, 4, 0, 0, 4), I(RETURN, 1),
                                   I(INT_BINARY_CONST, 5, 0, 1, 1), I(ADD_INT, 6, 1, 0), I(MOVE, 7, 5),
                                   I(MOVE, 8, 6), I(TAIL_CALL_DIRECT, 7, 2, 0, 1)};
  Fn entry{{loadInto(0, 2), loadInto(1, 0), I(CALL_DIRECT, 0, 0, 2, 1), I(RETURN, 0)}, 2};
  Module prepared = vm::Prepare(assemble({K(0), K(1), K(4)}, {entry, Fn{loop, 9, 2}}));
  ASSERT_TRUE(preparedAt(prepared, 1, 4, vm::PreparedOpcode::IntSubtractConst));
  EXPECT_TRUE(vm::preparedCodeCurrent(prepared));
  EXPECT_EQ(run(prepared, {}, false).text, "= 10");
  prepared.Functions[1].Code[7].B = 5;  // acc' = n - 1
  EXPECT_FALSE(vm::preparedCodeCurrent(prepared));
  EXPECT_EQ(run(prepared, {}, false).text, "= 0");
}

}  // namespace
}  // namespace tavrine::bytecode::testing
