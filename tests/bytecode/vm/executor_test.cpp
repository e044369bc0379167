// The executor's entry points, its limits and the loop's calls, returns,
// tail calls, cancellation and error positions.
#include <gtest/gtest.h>

#include <thread>

#include "bytecode/vm/assembler.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/run.h"
#include "bytecode/vm/value_ops.h"
#include "value/display.h"
#include "value/functions.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;
using value::Value;

// f0: r0 = 0; loop: r0 = r0 + 1; if r0 < n jump loop; return r0.
Module countingLoop(int64_t n) {
  return assemble({K(0), K(1), K(n)},
                  {{{I(LOAD_CONST, 0, 0, 0, 0), I(LOAD_CONST, 1, 0, 0, 1), I(LOAD_CONST, 2, 0, 0, 2),
                     I(ADD_INT, 0, 0, 1), I(LESS_INT, 3, 0, 2), I(JUMP_FALSE, 3, 0, 0, 7), I(JUMP, 0, 0, 0, 3),
                     I(RETURN, 0)}}});
}

TEST(Executor, LimitsDefaultAndRefused) {
  Module m = assemble({K(7)}, {{{I(LOAD_CONST, 0, 0, 0, 0), I(RETURN, 0)}}});
  auto ex = validatedExecutor(Limits{0, 0, std::nullopt}, nullptr, m);
  ASSERT_TRUE(ex);
  EXPECT_EQ((*ex)->limits().MaxInstructions, 1'000'000u);
  EXPECT_EQ((*ex)->limits().MaxCallDepth, 1'024);
  auto bad = validatedExecutor(Limits{0, -1, std::nullopt}, nullptr, m);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "VM limits must be positive");
}

TEST(Executor, EntryAndFunctionChecks) {
  Module two = assemble({}, {{{I(RETURN, 0)}, 2, 2, false, "main"}});
  EXPECT_EQ(run(two).text, "! entry function main expects 2 arguments");

  Module async = assemble({}, {{{I(RETURN, 0)}, 1, 0, true}});
  Limits cancelled;
  cancelled.Cancelled = Cancellation();
  cancelled.Cancelled->cancel();
  EXPECT_EQ(run(async, cancelled).text, "= <task>");

  Module m = assemble({}, {{{I(RETURN, 0)}, 2, 1, false, "id"}});
  auto ex = validatedExecutor({}, nullptr, m);
  ASSERT_TRUE(ex);
  EXPECT_EQ(resultText((*ex)->executeFunction(1, {})), "! function 1 is out of range");
  EXPECT_EQ(resultText((*ex)->executeFunction(0, {Value::integer(1), Value::integer(2)})),
            "! function id expects 1 arguments, received 2");
  EXPECT_EQ(resultText((*ex)->executeFunction(0, {Value::integer(5)})), "= 5");
  EXPECT_EQ(resultText((*ex)->executeCallable(value::makeString("f"), {})), "! value is not a callable function");
  EXPECT_EQ(resultText((*ex)->executeCallable(Value::directFunction(0), {Value::integer(9)})), "= 9");
}

TEST(Executor, StalePreparedConstantsAreDropped) {
  Module prepared = vm::Prepare(assemble({K(7), KS("a")}, {{{I(LOAD_CONST, 0, 0, 0, 0), I(RETURN, 0)}}}));
  prepared.Constants[0] = K(8);  // changed after preparation
  EXPECT_EQ(run(prepared).text, "= 8");
}

TEST(Executor, StaticVectorsOnlyWhereNoJumpLandsInside) {
  // The jump skips the first load: the vector must see r1 = 9.
  Module m = assemble({K(9), K(1), K(2)}, {{{I(LOAD_CONST, 1, 0, 0, 0), I(JUMP, 0, 0, 0, 3), I(LOAD_CONST, 1, 0, 0, 1),
                                            I(LOAD_CONST, 2, 0, 0, 2), I(MAKE_VECTOR, 0, 1, 0, 2), I(RETURN, 0)}}});
  EXPECT_EQ(run(m, {}, true).text, "= [9 2]");
  Module plain = assemble({K(1), K(2)}, {{{I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 1),
                                          I(MAKE_VECTOR, 0, 1, 0, 2), I(RETURN, 0)}}});
  Module prepared = vm::Prepare(plain);
  ASSERT_EQ(prepared.plans.staticVectors.size(), 1u);
  EXPECT_EQ(run(prepared).text, "= [1 2]");
  prepared.Constants[1] = K(5);  // stale: the vector is built again
  EXPECT_EQ(run(prepared).text, "= [1 5]");
}

TEST(Executor, RuntimeErrorText) {
  RuntimeError e{"app.tvn", 3, 7, "boom"};
  EXPECT_EQ(e.text(), "app.tvn:3:7: boom");
  e.path.clear();
  EXPECT_EQ(e.text(), "3:7: boom");

  Fn noLocations{{I(LOAD_CONST, 0, 0, 0, 0), I(JUMP_FALSE, 0, 0, 0, 0)}, 1};
  noLocations.locations = false;
  noLocations.name = "app.tvn::run";
  EXPECT_EQ(run(assemble({K(1)}, {noLocations})).text, "! t.tvn:1:1: app.tvn::run instruction 1: r0 is not Bool");
}

TEST(Loop, InstructionLimitAtItsEdge) {
  // The loop to 3 runs 3 + 3 * 4 - 1 + 1 = 15 instructions.
  Module m = countingLoop(3);
  Outcome free = run(m);
  EXPECT_EQ(free.text, "= 3");
  EXPECT_EQ(free.count, 15u);
  EXPECT_EQ(run(m, Limits{15, 0, std::nullopt}).text, "= 3");
  // The 16th would be the RETURN at index 7.
  Outcome over = run(m, Limits{14, 0, std::nullopt});
  EXPECT_EQ(over.text, "! t.tvn:8:1: instruction limit exceeded");
  EXPECT_EQ(over.count, 14u);
}

TEST(Loop, StepsRunTogetherCountAsTheirOwnAtEveryLimit) {
  // LESS_INT then JUMP_FALSE on its result, the same through a constant
  // comparison, and a constant step then the jump back: under every limit
  // the run ends where the plain one-step-at-a-time run ends, with the same
  // count and position.
  Module viaConstant = assemble({K(0), K(1), K(3)},
                                {{{I(LOAD_CONST, 0, 0, 0, 0), I(INT_BINARY_CONST, 0, 0, 0, 1),
                                   I(INT_BINARY_CONST, 3, 0, 6, 2), I(JUMP_FALSE, 3, 0, 0, 5), I(JUMP, 0, 0, 0, 1),
                                   I(RETURN, 0)}}});
  Module stepThenJump = assemble({K(0), K(1), K(3)},
                                 {{{I(LOAD_CONST, 0, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 2),
                                    I(INT_COMPARE_JUMP_FALSE, 0, 2, 6, 5), I(INT_BINARY_CONST, 0, 0, 0, 1),
                                    I(JUMP, 0, 0, 0, 2), I(RETURN, 0)},
                                   3}});
  for (const Module& m : {countingLoop(3), viaConstant, stepThenJump}) {
    for (uint64_t limit = 1; limit <= 16; ++limit) {
      const Limits limits{limit, 0, std::nullopt};
      Outcome plain = run(m, withoutFastPaths(limits));
      Outcome fused = run(m, limits);
      EXPECT_EQ(fused.text, plain.text) << "limit " << limit;
      EXPECT_EQ(fused.count, plain.count) << "limit " << limit;
    }
    EXPECT_EQ(run(m).text, "= 3");
  }
}

TEST(Loop, MoveRunsCountEachMove) {
  std::vector<Instruction> code = {I(LOAD_CONST, 1, 0, 0, 0)};
  for (int i = 0; i < 10; ++i) code.push_back(I(MOVE, static_cast<uint8_t>(2 + i % 3), 1));
  code.push_back(I(RETURN, 4));
  Module m = assemble({K(5)}, {{code, 5}});
  Outcome all = run(m);
  EXPECT_EQ(all.text, "= 5");
  EXPECT_EQ(all.count, 12u);
  Outcome cut = run(m, Limits{5, 0, std::nullopt});
  EXPECT_EQ(cut.text, "! t.tvn:6:1: instruction limit exceeded");
  EXPECT_EQ(cut.count, 5u);
}

TEST(Loop, CancellationIsPolledEvery256Instructions) {
  Limits limits;
  limits.Cancelled = Cancellation();
  limits.Cancelled->cancel();
  Outcome before = run(countingLoop(10), limits);
  EXPECT_EQ(before.text, "! t.tvn:1:1: execution cancelled");
  EXPECT_EQ(before.count, 0u);

  // Raised from another thread while a long loop runs: seen at a multiple
  // of 256.
  Limits live;
  live.Cancelled = Cancellation();
  live.MaxInstructions = 4'000'000'000;
  Cancellation signal = *live.Cancelled;
  std::thread canceller([signal] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    signal.cancel();
  });
  Outcome o = run(countingLoop(900'000'000), live);
  canceller.join();
  EXPECT_NE(o.text.find("execution cancelled"), std::string::npos) << o.text;
  EXPECT_EQ(o.count % 256, 0u);
}

// f0 calls f1(n); f1(n) = n == 0 ? 0 : f1(n - 1) + 1 (plain recursion).
Module recursion(int64_t depth) {
  return assemble({K(depth), K(0), K(1)},
                  {{{I(LOAD_CONST, 0, 0, 0, 0), I(CALL_DIRECT, 1, 0, 1, 1), I(RETURN, 1)}, 2},
                   {{I(LOAD_CONST, 1, 0, 0, 1), I(EQUAL_INT, 2, 0, 1), I(JUMP_FALSE, 2, 0, 0, 4), I(RETURN, 1),
                     I(LOAD_CONST, 3, 0, 0, 2), I(SUBTRACT_INT, 3, 0, 3), I(CALL_DIRECT, 3, 3, 1, 1),
                     I(INT_BINARY_CONST, 3, 3, 0, 2), I(RETURN, 3)},
                    4, 1}});
}

TEST(Loop, CallDepthLimitAndFrameBlock) {
  // depth d needs d + 2 frames (entry, then f1 for d..0).
  EXPECT_EQ(run(recursion(15)).text, "= 15");  // 17 frames: past the fixed block
  EXPECT_EQ(run(recursion(1022)).text, "= 1022");  // 1,024 frames
  EXPECT_EQ(run(recursion(1023)).text, "! t.tvn:7:2: call-depth limit exceeded");
  Limits one{0, 1, std::nullopt};
  EXPECT_EQ(run(recursion(0), one).text, "! t.tvn:2:1: call-depth limit exceeded");
}

TEST(Loop, CallErrors) {
  Module notFunction = assemble({K(1)}, {{{I(LOAD_CONST, 3, 0, 0, 0), I(CALL, 0, 3, 0, 0), I(RETURN, 0)}}});
  EXPECT_EQ(run(notFunction).text, "! t.tvn:2:1: r3 is not a function");
  Module fewer = assemble({}, {{{I(LOAD_FUNCTION, 1, 0, 0, 1), I(CALL, 0, 1, 2, 1), I(RETURN, 0)}},
                               {{I(RETURN, 0)}, 2, 2, false, "pair"}});
  EXPECT_EQ(run(fewer).text, "! t.tvn:2:1: pair expects 2 arguments, got 1");
  Module escapes = assemble({K(1)}, {{{I(LOAD_CONST, 0, 0, 0, 0)}, 1, 0, false, "main"}});
  EXPECT_EQ(run(escapes).text, "! t.tvn:1:1: main instruction 1: instruction pointer escaped function");
}

TEST(Loop, AsyncCallMakesTaskEvenAtDepthLimit) {
  Module m = assemble({}, {{{I(LOAD_FUNCTION, 1, 0, 0, 1), I(CALL, 0, 1, 2, 0), I(RETURN, 0)}},
                           {{I(RETURN, 0)}, 1, 0, true}});
  EXPECT_EQ(run(m, Limits{0, 1, std::nullopt}).text, "= <task>");
}

TEST(Loop, SelfTailCallReusesOneFrame) {
  // f1(n, acc) = n == 0 ? acc : f1(n - 1, acc + 1), a million times.
  Module m = assemble(
      {K(1'000'000), K(0), K(1)},
      {{{I(LOAD_CONST, 0, 0, 0, 0), I(LOAD_CONST, 1, 0, 0, 1), I(CALL_DIRECT, 2, 0, 2, 1), I(RETURN, 2)}, 3},
       {{I(LOAD_CONST, 2, 0, 0, 1), I(EQUAL_INT, 3, 0, 2), I(JUMP_FALSE, 3, 0, 0, 4), I(RETURN, 1),
         I(INT_BINARY_CONST, 0, 0, 1, 2), I(INT_BINARY_CONST, 1, 1, 0, 2), I(TAIL_CALL_DIRECT, 0, 2, 0, 1)},
        4, 2}});
  Outcome o = run(m, Limits{100'000'000, 2, std::nullopt});
  EXPECT_EQ(o.text, "= 1000000");
  EXPECT_EQ(o.count, 3 + 1'000'000ull * 6 + 4 + 1);
}

TEST(Loop, CallsStartWithNilRegistersWhereEarlierCallsLeftValues) {
  // f1 and f2 have the same size, so f2's frame takes the registers f1's
  // frame had at the same depth; r2 of f2 must still be nil, directly and
  // one level deeper (f3 calls f2 where f1 was called through f3 first).
  Module m = assemble({KS("left")},
                      {{{I(CALL_DIRECT, 0, 0, 0, 1), I(CALL_DIRECT, 1, 0, 0, 2), I(JUMP_FALSE, 1, 0, 0, 6),
                         I(CALL_DIRECT, 0, 0, 0, 3), I(CALL_DIRECT, 1, 0, 0, 4), I(RETURN, 1), I(RETURN, 1)},
                        2},
                       {{I(LOAD_CONST, 2, 0, 0, 0), I(MOVE, 0, 2), I(RETURN, 0)}, 3},
                       {{I(IS_NIL, 0, 2), I(RETURN, 0)}, 3},
                       {{I(CALL_DIRECT, 0, 0, 0, 1), I(RETURN, 0)}, 1},
                       {{I(CALL_DIRECT, 0, 0, 0, 2), I(RETURN, 0)}, 1}});
  EXPECT_EQ(run(m).text, "= true");
}

TEST(Loop, TailCalls) {
  // f1 tail-calls f2, which needs more registers: f0 receives the result.
  Module bigger = assemble({K(5)}, {{{I(CALL_DIRECT, 0, 0, 0, 1), I(RETURN, 0)}, 1},
                                    {{I(LOAD_CONST, 0, 0, 0, 0), I(TAIL_CALL_DIRECT, 0, 1, 0, 2)}, 1},
                                    {{I(MOVE, 9, 0), I(RETURN, 9)}, 10, 1}});
  EXPECT_EQ(run(bigger).text, "= 5");
  // TAIL_CALL through a register and TAIL_CALL_DIRECT_3 read all arguments
  // before writing: f2(a, b, c) = a - b - c.
  Module three = assemble({K(10), K(3), K(2)},
                          {{{I(CALL_DIRECT, 0, 0, 0, 1), I(RETURN, 0)}, 1},
                           {{I(LOAD_CONST, 2, 0, 0, 0), I(LOAD_CONST, 0, 0, 0, 1), I(LOAD_CONST, 1, 0, 0, 2),
                             I(TAIL_CALL_DIRECT_3, 2, 0, 1, 2)},
                            3},
                           {{I(SUBTRACT_INT, 0, 0, 1), I(SUBTRACT_INT, 0, 0, 2), I(RETURN, 0)}, 3, 3}});
  EXPECT_EQ(run(three).text, "= 5");
  Module notFunction = assemble({}, {{{I(TAIL_CALL, 4, 0, 0, 0)}, 5}});
  EXPECT_EQ(run(notFunction).text, "! t.tvn:1:1: r4 is not a function");
}

TEST(Loop, AsyncTailCallBehavesAsTheCall) {
  // The async callee's body must not run in the caller's frame: the caller
  // returns the task, exactly as CALL followed by RETURN would.
  Module m = assemble({K(1)},
                      {{{I(LOAD_FUNCTION, 1, 0, 0, 1), I(LOAD_CONST, 2, 0, 0, 0), I(TAIL_CALL, 1, 2, 0, 1)}, 3},
                       {{I(JUMP_FALSE, 0, 0, 0, 0)}, 1, 1, true, "later"}});
  Outcome o = run(m);
  EXPECT_EQ(o.text, "= <task>");
  EXPECT_EQ(o.count, 3u);
}

TEST(Globals, ComputedOncePerExecutorWhenShareable) {
  // f1 is the initializer; it counts how often it runs by its instructions.
  Module m = assemble({K(41), K(1)}, {{{I(LOAD_GLOBAL, 0, 0, 0, 1), I(LOAD_GLOBAL, 1, 0, 0, 1),
                                        I(ADD_INT, 0, 0, 1), I(RETURN, 0)}, 2},
                                       {{I(LOAD_CONST, 0, 0, 0, 0), I(RETURN, 0)}, 1}});
  auto ex = validatedExecutor({}, nullptr, m);
  ASSERT_TRUE(ex);
  Outcome first = runOn(**ex);
  EXPECT_EQ(first.text, "= 82");
  EXPECT_EQ(first.count, 6u);  // the initializer ran once for two loads
  Outcome second = runOn(**ex);
  EXPECT_EQ(second.text, "= 82");
  EXPECT_EQ(second.count, 4u);  // published: not run again
}

TEST(Globals, DictionariesAreRecomputedAndCyclesFail) {
  Module dict = assemble({KS("k"), K(1)}, {{{I(LOAD_GLOBAL, 0, 0, 0, 1), I(RETURN, 0)}, 1},
                                           {{I(LOAD_CONST, 0, 0, 0, 0), I(LOAD_CONST, 1, 0, 0, 1),
                                             I(MAKE_DICT, 2, 0, 0, 1), I(RETURN, 2)}, 3}});
  auto ex = validatedExecutor({}, nullptr, dict);
  ASSERT_TRUE(ex);
  EXPECT_EQ(runOn(**ex).count, 6u);
  EXPECT_EQ(runOn(**ex).count, 6u);

  Module cyclic = assemble({}, {{{I(LOAD_GLOBAL, 0, 0, 0, 1), I(RETURN, 0)}, 1},
                                {{I(LOAD_GLOBAL, 0, 0, 0, 1), I(RETURN, 0)}, 1}});
  EXPECT_EQ(run(cyclic).text, "! t.tvn:1:2: cyclic constant initialization");
}

TEST(Globals, FailedRunStillPublishes) {
  Module m = assemble({K(7)}, {{{I(LOAD_GLOBAL, 0, 0, 0, 1), I(JUMP_FALSE, 0, 0, 0, 0)}, 1},
                               {{I(LOAD_CONST, 0, 0, 0, 0), I(RETURN, 0)}, 1}});
  auto ex = validatedExecutor({}, nullptr, m);
  ASSERT_TRUE(ex);
  EXPECT_EQ(runOn(**ex).count, 4u);
  EXPECT_EQ(runOn(**ex).count, 2u);
}

TEST(Closures, CapturesAndTheDirectClosureCall) {
  // f1 captures three values; LOAD_CAPTURE 2 reads the third, 3 fails.
  auto captureProgram = [](int32_t index) {
    return assemble({K(1), K(2), K(3)},
                    {{{I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 1), I(LOAD_CONST, 3, 0, 0, 2),
                       I(MAKE_CLOSURE, 0, 1, 3, 1), I(CALL, 0, 0, 0, 0), I(RETURN, 0)},
                      4},
                     {{I(LOAD_CAPTURE, 0, 0, 0, index), I(RETURN, 0)}, 1}});
  };
  Outcome third = run(captureProgram(2));
  EXPECT_EQ(third.text, "= 3");
  EXPECT_EQ(third.count, 8u);
  EXPECT_EQ(run(captureProgram(3)).text, "! t.tvn:1:2: capture index 3 is out of range");

  // A closure without captures called at once: its register gets the result.
  Module direct = assemble({K(9)}, {{{I(MAKE_CLOSURE, 0, 0, 0, 1), I(CALL, 0, 0, 0, 0), I(RETURN, 0)}, 1},
                                    {{I(LOAD_CONST, 0, 0, 0, 0), I(RETURN, 0)}, 1}});
  Outcome d = run(direct);
  EXPECT_EQ(d.text, "= 9");
  EXPECT_EQ(d.count, 5u);
  // The closure call checks the limit at the CALL.
  EXPECT_EQ(run(direct, Limits{1, 0, std::nullopt}).text, "! t.tvn:2:1: instruction limit exceeded");
}

TEST(Closures, EscapedClosureKeepsItsCaptures) {
  Module m = assemble({K(0), K(3)}, {{{I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 1), I(RANGE, 1, 1, 2),
                                       I(MAKE_CLOSURE, 0, 1, 1, 1), I(RETURN, 0)}, 3},
                                      {{I(LOAD_CAPTURE, 0, 0, 0, 0), I(RETURN, 0)}, 1}});
  auto ex = validatedExecutor({}, nullptr, m);
  ASSERT_TRUE(ex);
  auto closure = (*ex)->Execute();
  ASSERT_TRUE(closure);
  auto captured = (*ex)->executeCallable(*closure, {});
  ASSERT_TRUE(captured);
  EXPECT_EQ(value::Display(*captured), "[0 1 2]");
}

}  // namespace
}  // namespace tavrine::bytecode::testing
