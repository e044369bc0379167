// Register compaction: the straight-line and general strategies, the
// groups that windows form, and what function entry defines.
#include <gtest/gtest.h>

#include "compiler/optimiser/optimiser_fixtures.h"

namespace tavrine::compiler::testing {
namespace {

bytecode::Function compacted(bytecode::Function f) {
  registerCompactionScratch scratch;
  compactFunctionRegisters(scratch, f);
  return f;
}

TEST(RegisterCompaction, StraightLineIntervals) {
  // r2 takes r1's register (r1 dies at the addition), r3 takes r0's.
  bytecode::Function f = function({I(ADD_INT, 2, 0, 1), I(MULTIPLY_INT, 3, 2, 0), I(RETURN, 3)}, 5, 2);
  bytecode::Function out = compacted(f);
  EXPECT_EQ(out.Registers, 2);
  EXPECT_EQ(out.Code, (std::vector<Instruction>{I(ADD_INT, 1, 0, 1), I(MULTIPLY_INT, 0, 1, 0), I(RETURN, 0)}));
  EXPECT_EQ(out.Locations, f.Locations);
}

TEST(RegisterCompaction, FunctionsLeftAlone) {
  const std::vector<bytecode::Function> alone = {
      function({I(RETURN, 0)}, 2, 2),                                                   // all parameters
      function({I(LOAD_CONST, 0), I(RETURN, 0)}, 1),                                    // one register
      function({}, 4),                                                                  // no code
      function({I(LOAD_CONST, 1), I(JUMP_FALSE, 0, 0, 0, 0), I(RETURN, 1)}, 4, 1),      // a loop
      function({I(LOAD_CONST, 1), I(JUMP, 0, 0, 0, 1), I(RETURN, 1)}, 4),              // a jump to itself
      function({I(LOAD_CONST, 0), I(LOAD_CONST, 1), I(ADD_INT, 0, 0, 1), I(RETURN, 0)}, 2),  // nothing shares
  };
  for (const bytecode::Function& f : alone) EXPECT_EQ(compacted(f), f);
}

TEST(RegisterCompaction, GeneralStrategyKeepsWindowsTogether) {
  // Two writes of r3 send straight-line code to the general strategy; the
  // call's arguments r5..r7 stay consecutive and in order.
  bytecode::Function f = function({I(LOAD_CONST, 3), I(LOAD_CONST, 3), I(MOVE, 5, 3), I(MOVE, 6, 0), I(MOVE, 7, 3),
                                   I(CALL_DIRECT, 8, 5, 3, 0), I(RETURN, 8)},
                                  10, 1);
  bytecode::Function out = compacted(f);
  EXPECT_LT(out.Registers, 10);
  const Instruction& call = out.Code[5];
  EXPECT_EQ(out.Code[2].A, call.B);
  EXPECT_EQ(out.Code[3].A, call.B + 1);
  EXPECT_EQ(out.Code[4].A, call.B + 2);
}

TEST(RegisterCompaction, WindowsWithAParameterStayInPlace) {
  // r0 (a parameter) starts the call's window.
  bytecode::Function f = function({I(LOAD_CONST, 5), I(MOVE, 1, 5), I(CALL_DIRECT, 3, 0, 2, 0), I(JUMP, 0, 0, 0, 4),
                                   I(RETURN, 3)},
                                  6, 1);
  bytecode::Function out = compacted(f);
  EXPECT_EQ(out.Code[2].B, 0);
  EXPECT_EQ(out.Code[1].A, 1);
}

TEST(RegisterCompaction, MovesMayBecomeSelfMoves) {
  bytecode::Function f = function({I(LOAD_CONST, 1), I(MOVE, 2, 1), I(RETURN, 2)}, 3);
  bytecode::Function out = compacted(f);
  EXPECT_EQ(out.Registers, 1);
  EXPECT_EQ(out.Code[1], I(MOVE, 0, 0));
}

TEST(RegisterCompaction, EntryDefinesWhatIsReadBeforeAnyWrite) {
  // r1 is never written, so it holds nil; the parameter r0 is never read.
  // Sharing r0's register would make IS_NIL see the argument.
  bytecode::Function f = function({I(IS_NIL, 2, 1), I(JUMP_FALSE, 2, 0, 0, 3), I(LOAD_CONST, 3, 0, 0, 0), I(RETURN, 2)},
                                  4, 1);
  bytecode::Function out = compacted(f);
  EXPECT_NE(out.Code[0].B, 0) << "the never-written register took the parameter's";
  // Two registers both read before any write hold nil each; neither may
  // take the other's place while both are live.
  bytecode::Function two = function({I(JUMP_FALSE, 3, 0, 0, 1), I(EQUAL_VALUE, 0, 1, 2), I(RETURN, 0)}, 4);
  bytecode::Function both = compacted(two);
  EXPECT_NE(both.Code[1].B, both.Code[1].C);
}

// The moves that fill a tail call's window: a value whose lifetime allows
// it takes its slot's register, and the move within one register is left
// for the pruning. r4 (p1 * p1) is made while p0 still lives in the
// window's first slot, so it keeps its move; r5 (p0 + p0) is made after
// p1 died and takes the second slot, which r4 must not take first.
TEST(RegisterCompaction, ArgumentsLandInTheirWindowSlots) {
  bytecode::Function f = function({I(MULTIPLY_INT, 4, 1, 1), I(ADD_INT, 5, 0, 0), I(MOVE, 6, 4), I(MOVE, 7, 5),
                                   I(TAIL_CALL_DIRECT, 6, 2, 0, 0)},
                                  8, 2);
  bytecode::Function out = compacted(f);
  ASSERT_EQ(out.Code.size(), f.Code.size());
  const Instruction& call = out.Code[4];
  EXPECT_EQ(call.A, 0) << "the window is the parameters' place";
  EXPECT_EQ(out.Code[3], I(MOVE, 1, 1)) << "the sum was made in its slot";
  EXPECT_EQ(out.Code[2].A, 0);
  EXPECT_NE(out.Code[2].B, 0) << "the product was made while the first parameter lived";
  EXPECT_NE(out.Code[2].B, out.Code[1].A) << "the product and the sum live at once";
  EXPECT_EQ(out.Code[0].A, out.Code[2].B);
  EXPECT_EQ(out.Code[1].A, 1);
}

TEST(RegisterCompaction, ScratchIsReusedAcrossFunctions) {
  registerCompactionScratch scratch;
  bytecode::Function big = function({I(ADD_INT, 2, 0, 1), I(MULTIPLY_INT, 3, 2, 0), I(RETURN, 3)}, 40, 2);
  bytecode::Function small = function({I(LOAD_CONST, 1), I(MOVE, 2, 1), I(JUMP, 0, 0, 0, 3), I(RETURN, 2)}, 3);
  bytecode::Function bigOut = big, smallOut = small;
  compactFunctionRegisters(scratch, bigOut);
  compactFunctionRegisters(scratch, smallOut);
  EXPECT_EQ(smallOut, compacted(small));
  EXPECT_EQ(bigOut, compacted(big));
  // A function with a jump leaves r1 and r2 interfering, and places them;
  // none of that may reach the next function, where they can share.
  bytecode::Function jumps = function(
      {I(LOAD_CONST, 1), I(LOAD_CONST, 2), I(JUMP_FALSE, 1, 0, 0, 4), I(ADD_INT, 3, 1, 2), I(RETURN, 2)}, 40);
  bytecode::Function jumpsOut = jumps, afterOut = small;
  compactFunctionRegisters(scratch, jumpsOut);
  compactFunctionRegisters(scratch, afterOut);
  EXPECT_EQ(jumpsOut, compacted(jumps));
  EXPECT_LT(jumpsOut.Registers, jumps.Registers);
  EXPECT_EQ(afterOut, compacted(small));
  EXPECT_LT(afterOut.Registers, small.Registers);
}

}  // namespace
}  // namespace tavrine::compiler::testing
