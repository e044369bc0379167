// The pipeline's order of passes, its switches, and the constant pool's
// index.
#include <gtest/gtest.h>

#include "compiler/optimiser/optimiser_fixtures.h"

namespace tavrine::compiler::testing {
// A named namespace: the register-kind shorthands below would clash with
// other test files' names when test files are compiled in one batch.
namespace pipeline_order {

constexpr valueKind Int = valueKind::Int, Bool = valueKind::Bool;

struct compilation {
  std::vector<Constant> constants;
  registerCompactionScratch registers;
  functionPruneScratch prune;
  typedFlowScratch flow;

  bytecode::Function lower(typedFunctionIR ir, int32_t index = 0, const OptimiserPasses& passes = OptimiserPasses{}) {
    return lowerTypedFunctionIR(constants, index, registers, prune, flow, std::move(ir), passes);
  }
};

TEST(Pipeline, EmptyFunctionsComeBackUnchanged) {
  compilation c;
  typedFunctionIR ir = typed({}, {Int, Int});
  EXPECT_EQ(c.lower(ir), ir.function);
}

TEST(Pipeline, AKnownFalseBranchLeavesOnlyItsTarget) {
  // r0 = false; if not r0 goto 3; r1 = 1; return r1 (skipped); r1 = 2; return r1.
  compilation c{{Constant::boolean(false), Constant::integer(1), Constant::integer(2)}};
  typedFunctionIR ir = typed({I(LOAD_CONST, 0, 0, 0, 0), I(JUMP_FALSE, 0, 0, 0, 4), I(LOAD_CONST, 1, 0, 0, 1),
                              I(RETURN, 1), I(LOAD_CONST, 1, 0, 0, 2), I(RETURN, 1)},
                             {Bool, Int});
  bytecode::Function f = c.lower(ir);
  EXPECT_EQ(f.Code, (std::vector<Instruction>{I(LOAD_CONST, 0, 0, 0, 2), I(RETURN, 0)}));
  EXPECT_EQ(f.Registers, 1);
  EXPECT_EQ(f.Locations, (std::vector<bytecode::Location>{{5, 1}, {6, 1}}));
}

TEST(Pipeline, IntArithmeticFoldsOnlyInFunctionsWithJumps) {
  const std::vector<Constant> pool = {Constant::integer(2), Constant::integer(3)};
  // Without a jump the cross-block pass declines: the addition stays (and
  // fuses with its return).
  compilation straight{pool};
  bytecode::Function s = straight.lower(
      typed({I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 1), I(ADD_INT, 0, 1, 2), I(RETURN, 0)}, {Int, Int, Int}));
  EXPECT_EQ(s.Code.back().Op, INT_RETURN);
  // With one it folds, and the loads it no longer needs go.
  compilation branching{pool};
  bytecode::Function b = branching.lower(typed({I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 1), I(JUMP_FALSE, 3, 0, 0, 5),
                                               I(ADD_INT, 0, 1, 2), I(RETURN, 0), I(RETURN, 3)},
                                              {Int, Int, Int, Bool}, 0));
  ASSERT_EQ(b.Code.size(), 4u);
  EXPECT_EQ(b.Code[1].Op, LOAD_CONST);
  EXPECT_EQ(branching.constants[size_t(b.Code[1].Imm)], Constant::integer(5));
}

// loop(n, a, b) = loop(n - 1, b, (a + b) rem 7): every fusion in a row.
typedFunctionIR selfLoop(int32_t target) {
  return typed({I(INT_BINARY_CONST, 3, 0, 1, 1), I(ADD_INT, 4, 1, 2), I(INT_BINARY_CONST, 5, 4, 4, 0), I(MOVE, 6, 3),
                I(MOVE, 7, 2), I(MOVE, 8, 5), I(TAIL_CALL_DIRECT, 6, 3, 0, target)},
               std::vector<valueKind>(9, Int), 3);
}

TEST(Pipeline, SelfTailCallsFuseOnlyUnderTheFunctionsOwnIndex) {
  compilation own{{Constant::integer(7), Constant::integer(1)}};
  bytecode::Function f = own.lower(selfLoop(4), 4);
  EXPECT_EQ(f.Code.back().Op, INT_ADD_REMAINDER_TAIL_SELF_3);
  EXPECT_EQ(f.Code.size(), 2u);
  EXPECT_LE(f.Registers, 4);
  compilation other{{Constant::integer(7), Constant::integer(1)}};
  bytecode::Function g = other.lower(selfLoop(4), 5);
  EXPECT_EQ(g.Code.back().Op, TAIL_CALL_DIRECT_3);
  compilation unknown{{Constant::integer(7), Constant::integer(1)}};
  EXPECT_EQ(unknown.lower(selfLoop(4), -1).Code.back().Op, TAIL_CALL_DIRECT_3);
}

TEST(Pipeline, EachSwitchTurnsItsPassOff) {
  const typedFunctionIR ir = selfLoop(0);
  compilation none{{Constant::integer(7), Constant::integer(1)}};
  EXPECT_EQ(none.lower(ir, 0, OptimiserPasses::none()), ir.function);
  OptimiserPasses noCompaction;
  noCompaction.compactRegisters = false;
  compilation c{{Constant::integer(7), Constant::integer(1)}};
  EXPECT_EQ(c.lower(ir, 0, noCompaction).Registers, ir.function.Registers);
  EXPECT_EQ(optimiserPassSwitches().size(), 12u);
}

TEST(ConstantInterning, HighestIndexWinsAsThePoolGrows) {
  std::vector<Constant> pool = {Constant::integer(1), Constant::string("a"), Constant::integer(1)};
  constantInterner index;
  EXPECT_EQ(index.intern(pool, Constant::integer(1)), 2);
  EXPECT_EQ(index.intern(pool, Constant::floating(-0.0)), 3);
  EXPECT_EQ(index.intern(pool, Constant::floating(0.0)), 4) << "Floats by bit pattern";
  // Entries appended by others since the last call are seen, the later of
  // two equal ones winning.
  pool.push_back(Constant::string("a"));
  pool.push_back(Constant::integer(1));
  EXPECT_EQ(index.intern(pool, Constant::string("a")), 5);
  EXPECT_EQ(index.intern(pool, Constant::integer(1)), 6);
  EXPECT_EQ(pool.size(), 7u);
  // A copy of the index, or another pool, starts over and agrees.
  constantInterner copy = index;
  EXPECT_EQ(copy.intern(pool, Constant::integer(1)), 6);
  std::vector<Constant> other = {Constant::integer(1)};
  EXPECT_EQ(index.intern(other, Constant::integer(1)), 0);
}

TEST(ConstantInterning, AFullPoolOnlyReuses) {
  std::vector<Constant> pool;
  pool.reserve(bytecode::kMaxConstants);
  for (uint32_t i = 0; i < bytecode::kMaxConstants; ++i) pool.push_back(Constant::integer(i));
  constantInterner index;
  EXPECT_EQ(index.intern(pool, Constant::integer(77)), 77);
  EXPECT_EQ(index.intern(pool, Constant::integer(-1)), std::nullopt);
  EXPECT_EQ(pool.size(), bytecode::kMaxConstants);
}

}  // namespace pipeline_order
}  // namespace tavrine::compiler::testing
