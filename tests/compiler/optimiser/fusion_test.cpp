// The six superinstruction fusions: what each fuses, what keeps it from
// fusing, and how jumps and locations follow.
#include <gtest/gtest.h>

#include "compiler/optimiser/optimiser_fixtures.h"

namespace tavrine::compiler::testing {
namespace {

// Each test builds a short bytecode function by hand, runs one pass over it and compares the
// result with the exact instructions expected. Most go through `fused`, which edits a copy, so a
// test that expects no change can compare the result with its own input. The self tail call test
// edits in place instead, because its pass needs the output of two earlier ones. Constant operands
// are indexes into this pool: 0 is the integer 7, 1 the integer 0 and 2 the Float 7.
const std::vector<Constant> kPool = {Constant::integer(7), Constant::integer(0), Constant::floating(7)};

// The fixture gives instruction i the line i + 1, so this list shows which original instruction
// each surviving location came from.
std::vector<uint32_t> lines(const bytecode::Function& f) {
  std::vector<uint32_t> out;
  for (const bytecode::Location& l : f.Locations) out.push_back(l.Line);
  return out;
}

// Takes the function by value and returns the edited copy, so the caller's own function stays as
// the baseline. The pass is called with the function alone; passes that also need the pool are
// wrapped below.
template <class Pass>
bytecode::Function fused(bytecode::Function f, Pass pass) {
  pass(f);
  return f;
}

auto multiplyRemainders = [](bytecode::Function& f) { fuseIntegerMultiplyRemainders(kPool, f); };
auto addRemainders = [](bytecode::Function& f) { fuseIntegerAddRemainders(kPool, f); };

TEST(Fusion, ProductRemainders) {
  // MULTIPLY r1 <- r2 * r3; r4 <- r1 rem 7; then a jump past them moves down.
  bytecode::Function f = function({I(MULTIPLY_INT, 1, 2, 3), I(INT_BINARY_CONST, 4, 1, 4, 0), I(JUMP, 0, 0, 0, 3),
                                   I(RETURN, 4)});
  bytecode::Function out = fused(f, multiplyRemainders);
  // The fused instruction takes its destination r4 from the remainder, its operands r2 and r3 from
  // the product and its pool index 0 from the remainder. One instruction fewer stands before the
  // RETURN, so the jump's target 3 becomes 2.
  EXPECT_EQ(out.Code, (std::vector<Instruction>{I(INT_MULTIPLY_REMAINDER_CONST, 4, 2, 3, 0), I(JUMP, 0, 0, 0, 2),
                                                I(RETURN, 4)}));
  EXPECT_EQ(lines(out), (std::vector<uint32_t>{1, 3, 4}));
  // The sum has its own pass.
  bytecode::Function sum = function({I(ADD_INT, 1, 2, 3), I(INT_BINARY_CONST, 4, 1, 4, 0), I(RETURN, 4)});
  EXPECT_EQ(fused(sum, multiplyRemainders), sum);
  EXPECT_EQ(fused(sum, addRemainders).Code[0], I(INT_ADD_REMAINDER_CONST, 4, 2, 3, 0));
}

TEST(Fusion, ProductRemaindersThatStay) {
  // In INT_BINARY_CONST the third operand picks the operation, 4 being the remainder, and the last
  // is the divisor's pool index.
  const std::vector<Instruction> pair = {I(MULTIPLY_INT, 1, 2, 3), I(INT_BINARY_CONST, 4, 1, 4, 0)};
  struct stayCase {
    const char* name;
    std::vector<Instruction> code;
  };
  // Pool indexes 1 and 2 give the zero and the Float, and 9 lies past the three entries. In the
  // last case the jump to index 2 enters at the remainder with the product skipped, so one
  // instruction cannot stand for both.
  const stayCase cases[] = {
      {"intermediate read again", {pair[0], pair[1], I(ADD_INT, 5, 1, 4), I(RETURN, 5)}},
      {"zero divisor", {pair[0], I(INT_BINARY_CONST, 4, 1, 4, 1), I(RETURN, 4)}},
      {"Float divisor", {pair[0], I(INT_BINARY_CONST, 4, 1, 4, 2), I(RETURN, 4)}},
      {"divisor outside the pool", {pair[0], I(INT_BINARY_CONST, 4, 1, 4, 9), I(RETURN, 4)}},
      {"not a remainder", {pair[0], I(INT_BINARY_CONST, 4, 1, 3, 0), I(RETURN, 4)}},
      {"remainder is a jump target", {I(JUMP_FALSE, 6, 0, 0, 2), pair[0], pair[1], I(RETURN, 4)}},
  };
  for (const stayCase& c : cases) {
    bytecode::Function f = function(c.code);
    EXPECT_EQ(fused(f, multiplyRemainders), f) << c.name;
  }
}

TEST(Fusion, CompareJumps) {
  bytecode::Function f = function({I(LESS_INT, 1, 2, 3), I(JUMP_FALSE, 1, 0, 0, 3), I(RETURN, 2), I(RETURN, 3)});
  // The operands r2 and r3 move into the jump, 6 stands for LESS_INT, and the target drops from 3
  // to 2. Nothing writes r1 any more, which is allowed only because the jump was its one reader.
  EXPECT_EQ(fused(f, fuseIntegerCompareJumps).Code,
            (std::vector<Instruction>{I(INT_COMPARE_JUMP_FALSE, 2, 3, 6, 2), I(RETURN, 2), I(RETURN, 3)}));
  // Runs in step with `codes`: EQUAL_INT becomes 5 and LESS_EQUAL_INT becomes 7, on either side of
  // the 6 checked above.
  const Opcode comparisons[] = {EQUAL_INT, LESS_EQUAL_INT};
  const uint8_t codes[] = {5, 7};
  for (int i = 0; i < 2; ++i) {
    bytecode::Function g = function({I(comparisons[i], 1, 2, 3), I(JUMP_FALSE, 1, 0, 0, 3), I(RETURN, 2), I(RETURN, 3)});
    EXPECT_EQ(fused(g, fuseIntegerCompareJumps).Code[0].C, codes[i]);
  }
  // A comparison also returned later keeps its jump.
  bytecode::Function twice = function({I(LESS_INT, 1, 2, 3), I(JUMP_FALSE, 1, 0, 0, 3), I(RETURN, 1), I(RETURN, 3)});
  EXPECT_EQ(fused(twice, fuseIntegerCompareJumps), twice);
}

TEST(Fusion, IntegerReturns) {
  struct returnCase {
    Instruction op;
    Instruction expected;
  };
  // The third operand of INT_RETURN is the operation: 0 for the sum, 4 for the remainder, 6 for
  // less-than. INT_BINARY_CONST hands its own code on, here 8, and the remainder predicates 0 and
  // 1 become 9 and 10. The last operand is the constant's pool index, or -1 when both operands are
  // registers.
  const returnCase cases[] = {
      {I(LESS_INT, 1, 2, 3), I(INT_RETURN, 2, 3, 6, -1)},
      {I(ADD_INT, 1, 2, 3), I(INT_RETURN, 2, 3, 0, -1)},
      {I(REMAINDER_INT, 1, 2, 3), I(INT_RETURN, 2, 3, 4, -1)},
      {I(INT_BINARY_CONST, 1, 2, 8, 0), I(INT_RETURN, 2, 0, 8, 0)},
      {I(INT_REMAINDER_PREDICATE_CONST, 1, 2, 0, 0), I(INT_RETURN, 2, 0, 9, 0)},
      {I(INT_REMAINDER_PREDICATE_CONST, 1, 2, 1, 0), I(INT_RETURN, 2, 0, 10, 0)},
  };
  for (const returnCase& c : cases) {
    bytecode::Function f = function({c.op, I(RETURN, 1)});
    EXPECT_EQ(fused(f, fuseIntegerReturns).Code, std::vector<Instruction>{c.expected}) << bytecode::String(c.op.Op);
  }
  // Another opcode, another register, or a return that a jump reaches stay.
  for (const std::vector<Instruction>& code :
       {std::vector<Instruction>{I(ADD_FLOAT, 1, 2, 3), I(RETURN, 1)}, {I(ADD_INT, 1, 2, 3), I(RETURN, 2)},
        {I(JUMP_FALSE, 4, 0, 0, 2), I(ADD_INT, 1, 2, 3), I(RETURN, 1)}}) {
    // In the third function the jump to index 2 lands on the RETURN and passes over the addition,
    // so the two must stay apart.
    bytecode::Function f = function(code);
    EXPECT_EQ(fused(f, fuseIntegerReturns), f);
  }
}

TEST(Fusion, DirectTailCallsOfThree) {
  bytecode::Function f = function({I(LOAD_CONST, 1), I(MOVE, 10, 1), I(MOVE, 11, 2), I(MOVE, 12, 3),
                                   I(TAIL_CALL_DIRECT, 10, 3, 0, 4)},
                                  16);
  bytecode::Function out = fused(f, fuseDirectTailCall3);
  // The fused call names the sources r1, r2 and r3 directly, so the window r10 to r12 is no longer
  // filled. The argument count goes too, as the opcode implies it; the callee index 4 stays.
  EXPECT_EQ(out.Code, (std::vector<Instruction>{I(LOAD_CONST, 1), I(TAIL_CALL_DIRECT_3, 1, 2, 3, 4)}));
  EXPECT_EQ(lines(out), (std::vector<uint32_t>{1, 5})) << "the call's location";
  // A move reading the window, a window past 253, a jump into the run,
  // another count: unchanged.
  const std::vector<std::vector<Instruction>> stays = {
      {I(MOVE, 10, 1), I(MOVE, 11, 10), I(MOVE, 12, 3), I(TAIL_CALL_DIRECT, 10, 3, 0, 4)},
      {I(MOVE, 254, 1), I(MOVE, 255, 2), I(MOVE, 0, 3), I(TAIL_CALL_DIRECT, 254, 3, 0, 4)},
      {I(JUMP_FALSE, 5, 0, 0, 2), I(MOVE, 10, 1), I(MOVE, 11, 2), I(MOVE, 12, 3), I(TAIL_CALL_DIRECT, 10, 3, 0, 4)},
      {I(MOVE, 10, 1), I(MOVE, 11, 2), I(MOVE, 12, 3), I(TAIL_CALL_DIRECT, 10, 2, 0, 4)},
      {I(MOVE, 10, 1), I(TAIL_CALL_DIRECT, 10, 3, 0, 4)},
  };
  for (const std::vector<Instruction>& code : stays) {
    // The full 256 registers make r254 and r255 valid, so the second case is about the window and
    // not the frame size.
    bytecode::Function g = function(code, 256);
    EXPECT_EQ(fused(g, fuseDirectTailCall3), g);
  }
  // A jump to the first move is fine.
  bytecode::Function target = function({I(JUMP_FALSE, 5, 0, 0, 1), I(MOVE, 10, 1), I(MOVE, 11, 2), I(MOVE, 12, 3),
                                        I(TAIL_CALL_DIRECT, 10, 3, 0, 4)},
                                       16);
  EXPECT_EQ(fused(target, fuseDirectTailCall3).Code.size(), 2u);
}

TEST(Fusion, SelfTailCallsNeedTheFunctionsOwnIndex) {
  // ADD + remainder and three moves + tail call, fused in pipeline order.
  auto loop = [](int32_t target, uint16_t parameters) {
    bytecode::Function f = function({I(ADD_INT, 3, 1, 2), I(INT_BINARY_CONST, 4, 3, 4, 0), I(MOVE, 5, 0), I(MOVE, 6, 2),
                                     I(MOVE, 7, 4), I(TAIL_CALL_DIRECT, 5, 3, 0, target)},
                                    8, parameters);
    // The self pass looks for the results of both these fusions, INT_ADD_REMAINDER_CONST and then
    // TAIL_CALL_DIRECT_3, so they have to run before it.
    fuseIntegerAddRemainders(kPool, f);
    fuseDirectTailCall3(f);
    return f;
  };
  bytecode::Function own = loop(2, 3);
  fuseIntegerAddRemainderTailSelf3(kPool, 2, own);
  EXPECT_EQ(own.Code, (std::vector<Instruction>{I(INT_ADD_REMAINDER_TAIL_SELF_3, 1, 2, 0, 0 + 2 * 1048576)}));
  // The call's target is function 2, so under none of these indexes is it a self call.
  for (int32_t index : {3, -1, 0}) {
    bytecode::Function other = loop(2, 3);
    bytecode::Function before = other;
    fuseIntegerAddRemainderTailSelf3(kPool, index, other);
    EXPECT_EQ(other, before) << "own index " << index;
  }
  // The call passes three arguments, so a function declaring two or four parameters is no match
  // even under its own index.
  for (uint16_t parameters : {2, 4}) {
    bytecode::Function f = loop(2, parameters);
    bytecode::Function before = f;
    fuseIntegerAddRemainderTailSelf3(kPool, 2, f);
    EXPECT_EQ(f, before) << parameters << " parameters";
  }
  // The remainder read on another path too.
  bytecode::Function shared = function({I(INT_ADD_REMAINDER_CONST, 4, 1, 2, 0), I(JUMP_FALSE, 1, 0, 0, 3),
                                        I(TAIL_CALL_DIRECT_3, 0, 1, 4, 2), I(RETURN, 4)},
                                       8, 3);
  bytecode::Function sharedBefore = shared;
  fuseIntegerAddRemainderTailSelf3(kPool, 2, shared);
  EXPECT_EQ(shared, sharedBefore);
  // The same two instructions as in `shared`, with no branch between them and no other reader of
  // r4, do fuse.
  bytecode::Function adjacent = function({I(INT_ADD_REMAINDER_CONST, 4, 1, 2, 0), I(TAIL_CALL_DIRECT_3, 0, 1, 4, 2)}, 8, 3);
  fuseIntegerAddRemainderTailSelf3(kPool, 2, adjacent);
  EXPECT_EQ(adjacent.Code.size(), 1u);
  // The remainder passed as another argument too.
  bytecode::Function both = function({I(INT_ADD_REMAINDER_CONST, 4, 1, 2, 0), I(TAIL_CALL_DIRECT_3, 4, 0, 4, 2)}, 8, 3);
  bytecode::Function before = both;
  fuseIntegerAddRemainderTailSelf3(kPool, 2, both);
  EXPECT_EQ(both, before);
}

TEST(Fusion, IndependentPairsBothFuseAndSmallFunctionsStay) {
  bytecode::Function f = function({I(LESS_INT, 1, 2, 3), I(JUMP_FALSE, 1, 0, 0, 4), I(EQUAL_INT, 4, 2, 3),
                                   I(JUMP_FALSE, 4, 0, 0, 5), I(RETURN, 2), I(RETURN, 3)});
  // Two instructions go before both returns, so target 4 becomes 2 and target 5 becomes 3.
  EXPECT_EQ(fused(f, fuseIntegerCompareJumps).Code,
            (std::vector<Instruction>{I(INT_COMPARE_JUMP_FALSE, 2, 3, 6, 2), I(INT_COMPARE_JUMP_FALSE, 2, 3, 5, 3),
                                      I(RETURN, 2), I(RETURN, 3)}));
  bytecode::Function one = function({I(RETURN, 0)});
  // The unary plus turns each lambda into a plain function pointer, which gives the braced list a
  // single element type. It works because none of them captures anything; `kPool` has namespace
  // scope.
  for (auto pass : {+[](bytecode::Function& g) { fuseIntegerMultiplyRemainders(kPool, g); },
                    +[](bytecode::Function& g) { fuseIntegerAddRemainders(kPool, g); },
                    +[](bytecode::Function& g) { fuseIntegerCompareJumps(g); },
                    +[](bytecode::Function& g) { fuseIntegerReturns(g); },
                    +[](bytecode::Function& g) { fuseDirectTailCall3(g); },
                    +[](bytecode::Function& g) { fuseIntegerAddRemainderTailSelf3(kPool, 0, g); }})
    EXPECT_EQ(fused(one, pass), one);
}

}  // namespace
}  // namespace tavrine::compiler::testing
