// Recursive numeric functions run in the direct-call loop; whatever that
// loop declines (events, failures, other callees, the depth limit) the full
// loop runs. Every program must agree every way (plain, prepared, fast
// paths off) on the value or error and the count, at every budget.
#include <gtest/gtest.h>

#include "bytecode/vm/assembler.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/run.h"
#include "bytecode/vm/run_all_ways.h"
#include "bytecode/vm/run_state.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;

// f0 returns f1(argument); f1(n) = n < 2 ? n : f1(n - 1) + f1(n - 2).
Module fib(Constant argument) {
  return assemble({argument, K(2), K(1)},
                  {{{I(LOAD_CONST, 0, 0, 0, 0), I(CALL_DIRECT, 1, 0, 1, 1), I(RETURN, 1)}, 2},
                   {{I(LOAD_CONST, 1, 0, 0, 1), I(LESS_INT, 2, 0, 1), I(JUMP_FALSE, 2, 0, 0, 4), I(RETURN, 0),
                     I(INT_BINARY_CONST, 3, 0, 1, 2), I(CALL_DIRECT, 3, 3, 1, 1), I(INT_BINARY_CONST, 4, 0, 1, 1),
                     I(CALL_DIRECT, 4, 4, 1, 1), I(ADD_INT, 3, 3, 4), I(RETURN, 3)},
                    5, 1}});
}

// The same as the compiler writes it: a test against a constant and its
// JUMP_FALSE, and a JUMP to the one RETURN.
Module compiledFib(Constant argument) {
  return assemble({argument, K(2), K(1)},
                  {{{I(LOAD_CONST, 0, 0, 0, 0), I(CALL_DIRECT, 1, 0, 1, 1), I(RETURN, 1)}, 2},
                   {{I(INT_BINARY_CONST, 1, 0, 6, 1), I(JUMP_FALSE, 1, 0, 0, 3), I(JUMP, 0, 0, 0, 8),
                     I(INT_BINARY_CONST, 1, 0, 1, 2), I(CALL_DIRECT, 1, 1, 1, 1), I(INT_BINARY_CONST, 0, 0, 1, 1),
                     I(CALL_DIRECT, 0, 0, 1, 1), I(ADD_INT, 0, 1, 0), I(RETURN, 0)},
                    2, 1}});
}

// f1(n) = n == 0 ? 1 : f1(n - 1) * 1000: overflows while the calls return.
Module powers(int64_t n) {
  return assemble({K(n), K(0), K(1), K(1000)},
                  {{{I(LOAD_CONST, 0, 0, 0, 0), I(CALL_DIRECT, 1, 0, 1, 1), I(RETURN, 1)}, 2},
                   {{I(LOAD_CONST, 1, 0, 0, 1), I(EQUAL_INT, 2, 0, 1), I(JUMP_FALSE, 2, 0, 0, 5),
                     I(LOAD_CONST, 3, 0, 0, 2), I(RETURN, 3), I(INT_BINARY_CONST, 3, 0, 1, 2),
                     I(CALL_DIRECT, 3, 3, 1, 1), I(LOAD_CONST, 4, 0, 0, 3), I(MULTIPLY_INT, 3, 3, 4), I(RETURN, 3)},
                    5, 1}});
}

// f1(n) = n == 0 ? 0 : f2(n) + f1(n - 1), where f2(n), the length of n's
// text, runs only in the full loop.
Module digits(int64_t n) {
  return assemble({K(n), K(0), K(1)},
                  {{{I(LOAD_CONST, 0, 0, 0, 0), I(CALL_DIRECT, 1, 0, 1, 1), I(RETURN, 1)}, 2},
                   {{I(LOAD_CONST, 1, 0, 0, 1), I(EQUAL_INT, 2, 0, 1), I(JUMP_FALSE, 2, 0, 0, 4), I(RETURN, 1),
                     I(CALL_DIRECT, 3, 0, 1, 2), I(INT_BINARY_CONST, 4, 0, 1, 2), I(CALL_DIRECT, 4, 4, 1, 1),
                     I(ADD_INT, 3, 3, 4), I(RETURN, 3)},
                    5, 1},
                   {{I(STRINGIFY, 1, 0), I(LENGTH, 0, 1), I(RETURN, 0)}, 2, 1}});
}

// f1(s, n) = n == 0 ? s : f1(s, n - 1), with s a string made at run time.
Module carriedString(int64_t n) {
  return assemble({K(123456), K(n), K(0), K(1)},
                  {{{I(LOAD_CONST, 0, 0, 0, 0), I(STRINGIFY, 1, 0), I(LOAD_CONST, 2, 0, 0, 1), I(CALL_DIRECT, 4, 1, 2, 1),
                     I(LENGTH, 5, 4), I(RETURN, 5)},
                    6},
                   {{I(LOAD_CONST, 2, 0, 0, 2), I(EQUAL_INT, 3, 1, 2), I(JUMP_FALSE, 3, 0, 0, 4), I(RETURN, 0),
                     I(MOVE, 5, 0), I(INT_BINARY_CONST, 6, 1, 1, 3), I(CALL_DIRECT, 5, 5, 2, 1), I(RETURN, 5)},
                    7, 2}});
}

// f1(n): s = 0 + 1 + ... + n in a loop, then s <= n ? n : s - n.
Module loopInCallee(int64_t n) {
  return assemble({K(n), K(0), K(1)},
                  {{{I(LOAD_CONST, 0, 0, 0, 0), I(CALL_DIRECT, 1, 0, 1, 1), I(RETURN, 1)}, 2},
                   {{I(LOAD_CONST, 1, 0, 0, 1), I(LOAD_CONST, 2, 0, 0, 1), I(INT_COMPARE_JUMP_FALSE, 2, 0, 7, 6),
                     I(ADD_INT, 1, 1, 2), I(INT_BINARY_CONST, 2, 2, 0, 2), I(JUMP, 0, 0, 0, 2),
                     I(LESS_EQUAL_INT, 3, 1, 0), I(JUMP_FALSE, 3, 0, 0, 9), I(RETURN, 0), I(SUBTRACT_INT, 1, 1, 0),
                     I(RETURN, 1)},
                    4, 1}});
}

// f1(m, n) = m `relation` 0 ? n : f1(m - 1, n + m + 5) + 1: an Int
// operation with a constant writes an argument of a two-argument call, and
// the answer leaves through a JUMP to the RETURN.
Module stepsBeforeCalls(int64_t m, uint8_t relation) {
  return assemble({K(m), K(0), K(1), K(5)},
                  {{{I(LOAD_CONST, 0, 0, 0, 0), I(LOAD_CONST, 1, 0, 0, 1), I(CALL_DIRECT, 2, 0, 2, 1), I(RETURN, 2)},
                    3},
                   {{I(INT_BINARY_CONST, 2, 0, relation, 1), I(JUMP_FALSE, 2, 0, 0, 4), I(MOVE, 2, 1), I(JUMP, 0, 0, 0, 9),
                     I(INT_BINARY_CONST, 3, 0, 1, 2), I(ADD_INT, 4, 1, 0), I(INT_BINARY_CONST, 4, 4, 0, 3),
                     I(CALL_DIRECT, 2, 3, 2, 1), I(INT_BINARY_CONST, 2, 2, 0, 2), I(RETURN, 2)},
                    5, 2}});
}

// f1(n) = n + 1 + f2(n) where f2 makes a string: the call after the add
// leaves the loop for the full one.
Module addThenForeignCall(int64_t n) {
  return assemble({K(n), K(1)},
                  {{{I(LOAD_CONST, 0, 0, 0, 0), I(CALL_DIRECT, 1, 0, 1, 1), I(RETURN, 1)}, 2},
                   {{I(INT_BINARY_CONST, 1, 0, 0, 1), I(CALL_DIRECT, 2, 1, 1, 2), I(ADD_INT, 1, 1, 2), I(RETURN, 1)}, 3, 1},
                   {{I(STRINGIFY, 1, 0), I(LENGTH, 0, 1), I(RETURN, 0)}, 2, 1}});
}

TEST(DirectCallLoop, StepsRunWithTheCallOrReturnAfterThem) {
  // = and <= end at m = 0; < and != at m = -1 from 0.
  EXPECT_EQ(runAllWays(stepsBeforeCalls(6, 5), {}, "equal").text, "= 57");
  EXPECT_EQ(runAllWays(stepsBeforeCalls(6, 7), {}, "less or equal").text, "= 57");
  EXPECT_EQ(runAllWays(stepsBeforeCalls(0, 6), {}, "less, first call").text, "= 6");
  EXPECT_EQ(runAllWays(stepsBeforeCalls(0, 8), {}, "not equal, first call").text, "= 6");
  EXPECT_EQ(runAllWays(addThenForeignCall(41), {}, "foreign call").text, "= 44");
  EXPECT_EQ(runAllWays(addThenForeignCall(INT64_MAX), {}, "overflow before the call").text,
            "! t.tvn:1:2: Int arithmetic overflow");
  sweepBudgets(stepsBeforeCalls(4, 5), "equal 4");
  sweepBudgets(stepsBeforeCalls(4, 7), "less or equal 4");
  sweepBudgets(addThenForeignCall(7), "foreign call 7");
}

TEST(DirectCallLoop, AgreesEveryWay) {
  EXPECT_EQ(runAllWays(fib(K(20)), {}, "fib 20").text, "= 6765");
  EXPECT_EQ(runAllWays(compiledFib(K(20)), {}, "compiled fib 20").text, "= 6765");
  EXPECT_EQ(runAllWays(digits(12), {}, "digits").text, "= 15");
  EXPECT_EQ(runAllWays(carriedString(50), {}, "carried string").text, "= 6");
  EXPECT_EQ(runAllWays(loopInCallee(10), {}, "loop in callee").text, "= 45");
  EXPECT_EQ(runAllWays(loopInCallee(0), {}, "empty loop in callee").text, "= 0");
}

TEST(DirectCallLoop, FailuresAreTheFullLoops) {
  Outcome notInt = runAllWays(fib(KS("x")), {}, "string argument");
  EXPECT_EQ(notInt.text, "! t.tvn:2:2: LESS_INT operands must be Int");
  EXPECT_EQ(runAllWays(compiledFib(KS("x")), {}, "compiled, string argument").text,
            "! t.tvn:1:2: integer constant operation left operand must be Int");
  // 1000^7 overflows: at MULTIPLY_INT, seven returns up from the bottom.
  Outcome overflow = runAllWays(powers(10), {}, "overflow");
  EXPECT_EQ(overflow.text, "! t.tvn:9:2: Int arithmetic overflow");
  EXPECT_EQ(runAllWays(powers(6), {}, "no overflow").text, "= 1000000000000000000");
}

TEST(DirectCallLoop, DepthLimitInsideTheLoop) {
  // fib(12) needs 13 frames: 12 fail at the direct call, 13 run.
  Outcome limited = runAllWays(fib(K(12)), Limits{0, 12, std::nullopt}, "depth 12");
  EXPECT_EQ(limited.text, "! t.tvn:6:2: call-depth limit exceeded");
  EXPECT_EQ(runAllWays(fib(K(12)), Limits{0, 13, std::nullopt}, "depth 13").text, "= 144");
}

TEST(DirectCallLoop, RegistersStartNilAfterAReturnAtTheSameDepth) {
  // f1(flag) writes r1 only when flag holds; f2 calls it with true, then
  // with false: the second frame, in the same slot, must read nil.
  Module m = assemble({KB(true), KB(false), K(5)},
                      {{{I(CALL_DIRECT, 0, 0, 0, 2), I(RETURN, 0)}, 1},
                       {{I(JUMP_FALSE, 0, 0, 0, 3), I(LOAD_CONST, 1, 0, 0, 2), I(RETURN, 1), I(RETURN, 1)}, 2, 1},
                       {{I(LOAD_CONST, 0, 0, 0, 0), I(CALL_DIRECT, 1, 0, 1, 1), I(LOAD_CONST, 0, 0, 0, 1),
                         I(CALL_DIRECT, 1, 0, 1, 1), I(RETURN, 1)},
                        2}});
  EXPECT_EQ(runAllWays(m, {}, "nil after return").text, "= nil");
}

TEST(DirectCallLoop, LeftScalarsNeverReachAnotherFunction) {
  // f1 (fib) leaves its scalars in the slots it used; f3, of the same size,
  // then reads r2 unwritten in one of them and must see nil.
  Module m = assemble(
      {K(5), K(2), K(1)},
      {{{I(CALL_DIRECT, 0, 0, 0, 2), I(RETURN, 0)}, 1},
       {{I(LOAD_CONST, 1, 0, 0, 1), I(LESS_INT, 2, 0, 1), I(JUMP_FALSE, 2, 0, 0, 4), I(RETURN, 0),
         I(INT_BINARY_CONST, 3, 0, 1, 2), I(CALL_DIRECT, 3, 3, 1, 1), I(INT_BINARY_CONST, 4, 0, 1, 1),
         I(CALL_DIRECT, 4, 4, 1, 1), I(ADD_INT, 3, 3, 4), I(RETURN, 3)},
        5, 1},
       {{I(LOAD_CONST, 0, 0, 0, 0), I(CALL_DIRECT, 1, 0, 1, 1), I(CALL_DIRECT, 1, 0, 1, 3), I(RETURN, 1)}, 2},
       {{I(RETURN, 2)}, 5, 1}});
  EXPECT_EQ(runAllWays(m, {}, "stale slot").text, "= nil");
}

TEST(DirectCallLoop, ReturnsThatHoldNoObject) {
  // Clean: every register but the returned one is nil or proven scalar at
  // every return, so the loop may fill the frame with nil unread. Written
  // first: besides, no register is read before the function writes it, so
  // those scalars may stay for the function's next frame in the slot.
  struct Case {
    const char* name;
    Fn fn;
    bool clean;
    bool writtenFirst;
  };
  const Case cases[] = {
      {"fib", {{I(LOAD_CONST, 1, 0, 0, 1), I(LESS_INT, 2, 0, 1), I(JUMP_FALSE, 2, 0, 0, 4), I(RETURN, 0),
                I(INT_BINARY_CONST, 3, 0, 1, 2), I(CALL_DIRECT, 3, 3, 1, 0), I(INT_BINARY_CONST, 4, 0, 1, 1),
                I(CALL_DIRECT, 4, 4, 1, 0), I(ADD_INT, 3, 3, 4), I(RETURN, 3)},
               5, 1},
       true, true},
      {"parameter returned", {{I(RETURN, 0)}, 1, 1}, true, true},
      {"parameter kept unchecked", {{I(MOVE, 1, 0), I(RETURN, 1)}, 2, 1}, false, false},
      {"parameter proven Int", {{I(LOAD_CONST, 1, 0, 0, 1), I(LESS_INT, 2, 0, 1), I(RETURN, 2)}, 3, 1}, true, true},
      {"string constant kept", {{I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 0, 0, 0, 1), I(RETURN, 0)}, 2, 0}, false, false},
      {"call result kept", {{I(CALL_DIRECT, 1, 0, 0, 0), I(LOAD_CONST, 0, 0, 0, 1), I(RETURN, 0)}, 2, 0}, false, false},
      {"call result proven Int", {{I(CALL_DIRECT, 1, 0, 0, 0), I(ADD_INT, 2, 1, 1), I(RETURN, 2)}, 3, 0}, true, true},
      {"string on one path", {{I(JUMP_FALSE, 0, 0, 0, 2), I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 1),
                               I(RETURN, 2)}, 3, 1}, false, false},
      {"Int on both paths", {{I(JUMP_FALSE, 0, 0, 0, 2), I(LOAD_CONST, 1, 0, 0, 1), I(LOAD_CONST, 2, 0, 0, 1),
                              I(RETURN, 2)}, 3, 1}, true, true},
      {"read before written", {{I(JUMP_FALSE, 0, 0, 0, 3), I(LOAD_CONST, 1, 0, 0, 1), I(RETURN, 1), I(RETURN, 1)}, 2, 1},
       true, false},
      {"argument read before written",
       {{I(LESS_INT, 3, 0, 0), I(CALL_DIRECT, 2, 1, 1, 0), I(ADD_INT, 2, 2, 2), I(RETURN, 2)}, 4, 1}, true, false},
  };
  for (const Case& c : cases) {
    Module m = vm::Prepare(assemble({KS("s"), K(2), K(1)}, {c.fn}));
    ASSERT_EQ(m.plans.functionTraits.size(), 1u) << c.name;
    EXPECT_TRUE(m.plans.functionTraits[0] & vm::kDirectLoop) << c.name;
    EXPECT_EQ((m.plans.functionTraits[0] & vm::kCleanReturns) != 0, c.clean) << c.name;
    EXPECT_EQ((m.plans.functionTraits[0] & vm::kWritesBeforeReads) != 0, c.writtenFirst) << c.name;
  }
}

TEST(DirectCallLoop, EveryBudgetAndPoll) {
  sweepBudgets(fib(K(7)), "fib 7");
  sweepBudgets(compiledFib(K(7)), "compiled fib 7");
  sweepBudgets(digits(4), "digits 4");
  sweepBudgets(powers(8), "powers 8");
  sweepBudgets(loopInCallee(6), "loop in callee");
}

TEST(DirectCallLoop, CancelledMidRecursion) {
  Outcome o = cancelledAlike(fib(K(15)), "fib 15");
  EXPECT_EQ(o.count, 256u);
  EXPECT_EQ(cancelledAlike(compiledFib(K(15)), "compiled fib 15").count, 256u);
}

}  // namespace
}  // namespace tavrine::bytecode::testing
