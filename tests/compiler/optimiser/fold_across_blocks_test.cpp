// Constant folding across blocks: single definitions that dominate their
// reads, same-value joins, and the functions the pass declines.
#include <gtest/gtest.h>

#include "compiler/optimiser/flow_blocks.h"
#include "compiler/optimiser/optimiser_fixtures.h"

namespace tavrine::compiler::testing {
// A named namespace: the register-kind shorthands below would clash with
// other test files' names when test files are compiled in one batch.
namespace fold_across_blocks {

constexpr valueKind Int = valueKind::Int, Bool = valueKind::Bool, Float = valueKind::Float, Any = valueKind::Any;

struct folded {
  typedFunctionIR ir;
  std::vector<Constant> constants;
  bool jumpFolded = false;
};

folded fold(std::vector<Constant> constants, std::vector<Instruction> code, std::vector<valueKind> kinds,
            uint16_t parameters = 0) {
  testPool p{std::move(constants), {}};
  typedFunctionIR ir = typed(std::move(code), std::move(kinds), parameters);
  typedFlowScratch scratch;
  foldedConstantPool pool = p.pool();
  bool jumped = foldDominatingTypedConstants(pool, scratch, ir);
  return {std::move(ir), std::move(p.constants), jumped};
}

// r1 = 2 and r2 = 3 in block 0; a branch on the parameter; the addition in
// the arm; `extra` goes into the other arm.
std::vector<Instruction> additionInArm(std::vector<Instruction> extra = {}) {
  std::vector<Instruction> code = {I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 1), I(JUMP_FALSE, 0, 0, 0, 5),
                                   I(ADD_INT, 3, 1, 2), I(RETURN, 3)};
  for (const Instruction& in : extra) code.push_back(in);
  code.push_back(I(RETURN, 1));
  return code;
}

TEST(FoldAcrossBlocks, DominatingDefinitionsFoldIntArithmetic) {
  folded f = fold({Constant::integer(2), Constant::integer(3)}, additionInArm(), {Bool, Int, Int, Int}, 1);
  ASSERT_EQ(f.ir.function.Code[3].Op, LOAD_CONST);
  EXPECT_EQ(f.constants[size_t(f.ir.function.Code[3].Imm)], Constant::integer(5));
  EXPECT_FALSE(f.jumpFolded);
  // A second write of the destination, or of an operand other than a load
  // of the same constant, keeps the addition.
  folded twice = fold({Constant::integer(2), Constant::integer(3)}, additionInArm({I(LOAD_CONST, 3, 0, 0, 0)}),
                      {Bool, Int, Int, Int}, 1);
  EXPECT_EQ(twice.ir.function.Code[3].Op, ADD_INT);
  folded operand = fold({Constant::integer(2), Constant::integer(3)}, additionInArm({I(MOVE, 2, 1)}),
                        {Bool, Int, Int, Int}, 1);
  EXPECT_EQ(operand.ir.function.Code[3].Op, ADD_INT);
  // A dynamic destination takes no folded value.
  folded any = fold({Constant::integer(2), Constant::integer(3)}, additionInArm(), {Bool, Int, Int, Any}, 1);
  EXPECT_EQ(any.ir.function.Code[3].Op, ADD_INT);
  // Overflow stays to fail at run time.
  folded overflow = fold({Constant::integer(std::numeric_limits<int64_t>::max()), Constant::integer(3)}, additionInArm(),
                         {Bool, Int, Int, Int}, 1);
  EXPECT_EQ(overflow.ir.function.Code[3].Op, ADD_INT);
}

TEST(FoldAcrossBlocks, LoopsKeepDominatingConstants) {
  // 0: r1 = 4; 1: head: r2 = r0 < r1; 2: if not r2 goto 5; 3: r0 = r0 + r1 (r1
  // stays 4); 4: goto 1; 5: r3 = r1 * r1 (folds); 6: return.
  folded f = fold({Constant::integer(4)},
                  {I(LOAD_CONST, 1, 0, 0, 0), I(LESS_INT, 2, 0, 1), I(JUMP_FALSE, 2, 0, 0, 5), I(ADD_INT, 0, 0, 1),
                   I(JUMP, 0, 0, 0, 1), I(MULTIPLY_INT, 3, 1, 1), I(RETURN, 3)},
                  {Int, Int, Bool, Int}, 1);
  ASSERT_EQ(f.ir.function.Code[5].Op, LOAD_CONST);
  EXPECT_EQ(f.constants[size_t(f.ir.function.Code[5].Imm)], Constant::integer(16));
  // A write in the loop body after a read in the same loop: not eligible.
  folded late = fold({Constant::integer(4)},
                     {I(LOAD_CONST, 4, 0, 0, 0), I(ADD_INT, 3, 1, 4), I(LOAD_CONST, 1, 0, 0, 0), I(LESS_INT, 2, 0, 3),
                      I(JUMP_FALSE, 2, 0, 0, 1), I(RETURN, 3)},
                     {Int, Int, Bool, Int, Int}, 1);
  EXPECT_EQ(late.ir.function.Code[1].Op, ADD_INT);
}

TEST(FoldAcrossBlocks, MovesIntoRegistersWrittenElsewhereTeachNothing) {
  // r2 = r0 before the branch; the arm moves the constant 4 into r2; after
  // the arms meet r2 may still be r0, so r2 * 2 stays.
  folded f = fold({Constant::integer(4), Constant::integer(2)},
                  {I(MOVE, 2, 0), I(LOAD_CONST, 1, 0, 0, 0), I(JUMP_FALSE, 3, 0, 0, 4), I(MOVE, 2, 1),
                   I(INT_BINARY_CONST, 4, 2, 2, 1), I(RETURN, 4)},
                  {Int, Int, Int, Bool, Int}, 1);
  EXPECT_EQ(f.ir.function.Code[4].Op, INT_BINARY_CONST);
}

TEST(FoldAcrossBlocks, KnownConditionsBecomeJumps) {
  folded f = fold({Constant::boolean(true)},
                  {I(LOAD_CONST, 1, 0, 0, 0), I(JUMP_FALSE, 0, 0, 0, 3), I(RETURN, 0), I(JUMP_FALSE, 1, 0, 0, 5),
                   I(RETURN, 1), I(RETURN, 0)},
                  {Bool, Bool}, 1);
  EXPECT_EQ(f.ir.function.Code[3], I(JUMP, 0, 0, 0, 4));
  EXPECT_TRUE(f.jumpFolded);
}

TEST(FoldAcrossBlocks, DeclinedFunctions) {
  const std::vector<Constant> pool = {Constant::integer(2), Constant::integer(3)};
  // No jump at all: nothing to carry across.
  folded straight = fold(pool, {I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 1), I(ADD_INT, 0, 1, 2), I(RETURN, 0)},
                         {Int, Int, Int});
  EXPECT_EQ(straight.ir.function.Code[2].Op, ADD_INT);
  // A jump outside the code.
  for (int32_t target : {-1, 6}) {
    std::vector<Instruction> code = additionInArm();
    code.insert(code.begin() + 4, I(JUMP, 0, 0, 0, target));
    folded outside = fold(pool, code, {Bool, Int, Int, Int}, 1);
    EXPECT_EQ(outside.ir.function.Code[3].Op, ADD_INT) << target;
  }
}

// `blocks` blocks: block 0 loads r1 and r2, each further block but the last
// is a conditional jump to the last, which adds.
folded blockChain(int blocks) {
  std::vector<Instruction> code = {I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 1)};
  int jumps = blocks - 1;
  int last = 2 + jumps;
  code.push_back(I(JUMP_FALSE, 0, 0, 0, last));
  for (int b = 1; b < jumps; ++b) code.push_back(I(JUMP_FALSE, 0, 0, 0, last));
  code.push_back(I(ADD_INT, 3, 1, 2));
  code.push_back(I(RETURN, 3));
  return fold({Constant::integer(2), Constant::integer(3)}, code, {Bool, Int, Int, Int}, 1);
}

TEST(FoldAcrossBlocks, AtMostSixtyFourBlocks) {
  folded sixtyFour = blockChain(64);
  EXPECT_EQ(sixtyFour.ir.function.Code[size_t(2 + 63)].Op, LOAD_CONST);
  folded more = blockChain(65);
  EXPECT_EQ(more.ir.function.Code[size_t(2 + 64)].Op, ADD_INT);
}

// The join table of a function.
knownConstantTable joins(const std::vector<Constant>& pool, std::vector<Instruction> code, std::vector<valueKind> kinds,
                         uint16_t parameters = 1) {
  typedFunctionIR ir = typed(std::move(code), std::move(kinds), parameters);
  typedFlowScratch scratch;
  int blocks = buildFlowBlocks(ir.function.Code, scratch);
  EXPECT_GT(blocks, 0);
  return sameValueJoinConstants(pool, scratch, blocks, ir);
}

// if r0 then r1 = A else r1 = B; return r1.
std::vector<Instruction> diamond(int32_t a, int32_t b, std::vector<Instruction> before = {}) {
  std::vector<Instruction> code = before;
  int32_t base = static_cast<int32_t>(code.size());
  for (const Instruction& in : std::vector<Instruction>{I(JUMP_FALSE, 0, 0, 0, base + 3), I(LOAD_CONST, 1, 0, 0, a),
                                                        I(JUMP, 0, 0, 0, base + 4), I(LOAD_CONST, 1, 0, 0, b),
                                                        I(RETURN, 1)})
    code.push_back(in);
  return code;
}

TEST(SameValueJoins, BothArmsLoadingOneConstant) {
  const std::vector<Constant> pool = {Constant::integer(1), Constant::integer(2), Constant::integer(1),
                                      Constant::floating(0.0), Constant::floating(-0.0)};
  const std::vector<valueKind> kinds = {Bool, Int, Int};
  EXPECT_EQ(joins(pool, diamond(0, 0), kinds)[1], 0);
  EXPECT_EQ(joins(pool, diamond(0, 1), kinds)[1], -1);
  EXPECT_EQ(joins(pool, diamond(2, 0), kinds)[1], 2) << "the first write's entry";
  EXPECT_EQ(joins(pool, diamond(3, 4), {Bool, Float})[1], -1) << "0.0 and -0.0 differ";
  // Read before the branch.
  EXPECT_EQ(joins(pool, diamond(0, 0, {I(MOVE, 2, 1)}), kinds)[1], -1);
  // One arm does not write.
  std::vector<Instruction> oneArm = diamond(0, 0);
  oneArm[3] = I(LOAD_CONST, 2, 0, 0, 0);
  EXPECT_EQ(joins(pool, oneArm, kinds)[1], -1);
  // A single write, or a MOVE among the writes.
  EXPECT_EQ(joins(pool, {I(LOAD_CONST, 1, 0, 0, 0), I(JUMP_FALSE, 0, 0, 0, 3), I(RETURN, 1), I(RETURN, 1)}, kinds)[1], -1);
  std::vector<Instruction> moved = diamond(0, 0);
  moved[3] = I(MOVE, 1, 2);
  EXPECT_EQ(joins(pool, moved, kinds)[1], -1);
}

TEST(SameValueJoins, LoopsAndUnreachableReads) {
  const std::vector<Constant> pool = {Constant::integer(1)};
  const std::vector<valueKind> kinds = {Bool, Int, Int};
  // Both arms load 1, then a loop reads r1 without writing it: the loop
  // header is not known to be assigned on the way round.
  std::vector<Instruction> loop = diamond(0, 0);
  loop.pop_back();
  for (const Instruction& in : {I(ADD_INT, 2, 1, 1), I(JUMP_FALSE, 0, 0, 0, 4), I(RETURN, 2)}) loop.push_back(in);
  EXPECT_EQ(joins(pool, loop, kinds)[1], -1);
  // A read in a block no path reaches does not count: here the RETURN
  // that the first JUMP skips.
  std::vector<Instruction> dead = diamond(0, 0);
  for (Instruction& in : dead)
    if (isJump(in.Op)) in.Imm += 2;
  dead.insert(dead.begin(), {I(JUMP, 0, 0, 0, 2), I(RETURN, 1)});
  EXPECT_EQ(joins(pool, dead, kinds)[1], 0);
}

TEST(SameValueJoins, JoinedRegistersFoldAfterTheArmsMeet) {
  std::vector<Instruction> code = diamond(0, 1);
  code.pop_back();
  code.push_back(I(ADD_INT, 2, 1, 1));
  code.push_back(I(RETURN, 2));
  folded f = fold({Constant::integer(21), Constant::integer(21)}, code, {Bool, Int, Int}, 1);
  ASSERT_EQ(f.ir.function.Code[4].Op, LOAD_CONST);
  EXPECT_EQ(f.constants[size_t(f.ir.function.Code[4].Imm)], Constant::integer(42));
}

}  // namespace fold_across_blocks
}  // namespace tavrine::compiler::testing
