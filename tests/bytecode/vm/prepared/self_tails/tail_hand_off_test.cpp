// The prepared direct tail call that hands the frame to another function
// (self_tails/handlers.h): a loop written as two functions gives the same
// value or error and instruction count plain, prepared and with the fast
// paths off, at every budget, and leaves no object counted once it ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bytecode/opcodes.h"
#include "bytecode/vm/assembler.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/prepared_code.h"
#include "bytecode/vm/run_all_ways.h"
#include "value/vectors.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;

const std::vector<Constant> kHandOffConstants = {K(0), K(1), KS("s"), K(4), K(INT64_MAX)};
namespace handoff {
enum : int32_t { Zero, One, String, Four, Max };
}  // namespace handoff

// test(n, acc, v) answers acc at n = 0, else hands its frame to
// step(n, acc, v), which leaves a String and a copy of v above its
// arguments and hands the frame back with (n - 1, acc + n, v). step has
// more registers than test: the first hand-off needs a larger array.
std::vector<Fn> handOffFunctions(int32_t n, int32_t acc) {
  Fn entry{{loadInto(0, n), loadInto(1, acc), loadInto(2, handoff::String), I(CALL_DIRECT, 0, 0, 3, 1),
            I(RETURN, 0)},
           3};
  Fn test{{loadInto(3, handoff::Zero), I(INT_COMPARE_JUMP_FALSE, 0, 3, 5, 3), I(RETURN, 1),
           I(TAIL_CALL_DIRECT, 0, 3, 0, 2)},
          4,
          3};
  Fn step{{loadInto(3, handoff::String), I(MOVE, 5, 2), I(ADD_INT, 1, 1, 0),
           I(INT_BINARY_CONST, 4, 0, 1, handoff::One), I(MOVE, 0, 4), I(TAIL_CALL_DIRECT, 0, 3, 0, 1)},
          6,
          3};
  return {entry, test, step};
}

Module handOffPair(int32_t n, int32_t acc, const std::string& stepPath = "t.tvn") {
  Module m = assemble(kHandOffConstants, handOffFunctions(n, acc));
  m.Functions[2].SourcePath = stepPath;
  return m;
}

// Whether function `fn`'s prepared code hands its frame on by the form.
bool handsOffPrepared(const Module& m, size_t fn) {
  const Module prepared = vm::Prepare(m);
  if (prepared.plans.preparedCode.size() <= fn) return false;
  for (const Instruction& in : prepared.plans.preparedCode[fn])
    if (in.Op == vm::preparedOp(vm::PreparedOpcode::TailHandOff)) return true;
  return false;
}

TEST(TailHandOff, APairOfFunctionsRunsAlikeEveryWay) {
  struct Case {
    const char* name;
    int32_t n, acc;
    const char* answer;
  };
  const Case cases[] = {
      {"counts down", handoff::Four, handoff::Zero, "= 10"},
      {"already done", handoff::Zero, handoff::One, "= 1"},
      // The failure is the callee's, at its own instruction.
      {"the callee overflows", handoff::Four, handoff::Max, "! t.tvn:3:3: Int arithmetic overflow"},
  };
  for (const Case& c : cases) {
    const Module m = handOffPair(c.n, c.acc);
    EXPECT_TRUE(handsOffPrepared(m, 1)) << c.name;
    EXPECT_TRUE(handsOffPrepared(m, 2)) << c.name;
    EXPECT_EQ(runAllWays(m, {}, c.name).text, c.answer) << c.name;
    sweepBudgets(m, c.name);
  }
}

// A frame handed to a wider function in a slot whose array already holds
// it counts the wider function's registers: the return clears them, and
// the next frame at that depth sees nil in every register it has not
// written, not the Strings the wider function left there.
TEST(TailHandOff, TheNextFrameAtItsDepthSeesNilWhereTheWiderFunctionWrote) {
  std::vector<Fn> fns = handOffFunctions(handoff::Four, handoff::Zero);
  // reader(x): six registers, a vector of all six (the argument, then five
  // it never writes). It runs first, so the slot keeps an array of six and
  // the pair's first hand-off to `step` needs no larger one; then again.
  fns[0] = Fn{{loadInto(0, handoff::Zero), I(CALL_DIRECT, 6, 0, 1, 3), loadInto(0, handoff::Four),
               loadInto(1, handoff::Zero), loadInto(2, handoff::String), I(CALL_DIRECT, 0, 0, 3, 1),
               loadInto(0, handoff::Zero), I(CALL_DIRECT, 0, 0, 1, 3), I(RETURN, 0)},
              7};
  fns.push_back(Fn{{I(MAKE_VECTOR, 0, 0, 0, 6), I(RETURN, 0)}, 6, 1});
  Module m = assemble(kHandOffConstants, fns);
  m.Functions[2].SourcePath = "t.tvn";
  ASSERT_TRUE(handsOffPrepared(m, 1));
  EXPECT_EQ(runAllWays(m, {}, "reader after the pair").text, "= [0 nil nil nil nil nil]");
  sweepBudgets(m, "reader after the pair");
}

// The registers the prepared hand-off at instruction `at` of function
// `fn` clears, or -1 where it is not prepared there.
int clearedByHandOff(const Module& m, size_t fn, size_t at) {
  const Module prepared = vm::Prepare(m);
  if (prepared.plans.preparedCode.size() <= fn || prepared.plans.preparedCode[fn].size() <= at) return -1;
  const Instruction& in = prepared.plans.preparedCode[fn][at];
  if (in.Op != vm::preparedOp(vm::PreparedOpcode::TailHandOff)) return -1;
  return in.A > in.C ? in.A - in.C : 0;
}

// A hand-off leaves the registers above the arguments as they are only
// where the callee cannot tell: it writes each before reading it, and the
// caller proves them free of objects. test(n, acc, s) (five registers)
// loops with step (seven) and, at n = 0, leaves Ints in registers 3 and 4
// and hands its frame to a reader, which has seen step's leftovers above
// test's count too (Ints, or a String): a reader that looks at a register
// it never wrote sees nil there, every way.
TEST(TailHandOff, TheCalleeSeesNilWhereItReadsWhatItNeverWrote) {
  struct Case {
    const char* name;
    std::vector<Instruction> reader;
    bool stepLeavesString;
    const char* answer;
    int readerClears;  // by test's hand-off to the reader
  };
  const Case cases[] = {
      {"a vector of every register", {I(MAKE_VECTOR, 0, 0, 0, 7), I(RETURN, 0)}, false,
       "= [0 10 \"s\" nil nil nil nil]", 4},
      {"a String was above test's count", {I(MAKE_VECTOR, 0, 0, 0, 7), I(RETURN, 0)}, true,
       "= [0 10 \"s\" nil nil nil nil]", 4},
      {"a copy of a register test left an Int in", {I(MOVE, 0, 4), I(RETURN, 0)}, false, "= nil", 4},
      {"a copy of a register step left an Int in", {I(MOVE, 0, 6), I(RETURN, 0)}, false, "= nil", 4},
      {"a reader writing first", {loadInto(4, handoff::Four), I(ADD_INT, 0, 4, 1), I(RETURN, 0)}, false, "= 14", 0},
      {"the same after a String", {loadInto(6, handoff::Four), I(ADD_INT, 0, 6, 1), I(RETURN, 0)}, true, "= 14", 0},
  };
  for (const Case& c : cases) {
    Fn entry{{loadInto(0, handoff::Four), loadInto(1, handoff::Zero), loadInto(2, handoff::String),
              I(CALL_DIRECT, 0, 0, 3, 1), I(RETURN, 0)},
             3};
    Fn test{{loadInto(3, handoff::Zero), I(INT_COMPARE_JUMP_FALSE, 0, 3, 5, 5), loadInto(3, handoff::One),
             loadInto(4, handoff::Four), I(TAIL_CALL_DIRECT, 0, 3, 0, 3), I(TAIL_CALL_DIRECT, 0, 3, 0, 2)},
            5,
            3};
    Fn step{{I(ADD_INT, 1, 1, 0), I(INT_BINARY_CONST, 3, 0, 1, handoff::One), I(MOVE, 0, 3),
             loadInto(5, c.stepLeavesString ? handoff::String : handoff::Four), loadInto(6, handoff::One),
             I(TAIL_CALL_DIRECT, 0, 3, 0, 1)},
            7,
            3};
    Fn reader{c.reader, 7, 3};
    Module m = assemble(kHandOffConstants, {entry, test, step, reader});
    EXPECT_EQ(clearedByHandOff(m, 1, 4), c.readerClears) << c.name;
    // Test's leftovers are Ints and step writes first; step leaves a
    // String for test only in register 5.
    EXPECT_EQ(clearedByHandOff(m, 1, 5), 0) << c.name;
    EXPECT_EQ(clearedByHandOff(m, 2, 5), c.stepLeavesString ? 2 : 0) << c.name;
    EXPECT_EQ(runAllWays(m, {}, c.name).text, c.answer) << c.name;
    sweepBudgets(m, c.name);
  }
}

TEST(TailHandOff, AStandardModulesCalleeKeepsThePlainCall) {
  // A failure in a standard module's function is placed at the program's
  // call into it, which only the plain call notes.
  const Module m = handOffPair(handoff::Four, handoff::Max, "std/step.tvn");
  EXPECT_FALSE(handsOffPrepared(m, 1));
  EXPECT_TRUE(handsOffPrepared(m, 2));
  const std::string text = runAllWays(m, {}, "standard callee").text;
  EXPECT_EQ(text, "! t.tvn:4:2: Int arithmetic overflow");
  sweepBudgets(m, "standard callee");
}

TEST(TailHandOff, ObjectsLeftAboveTheArgumentsAreReleased) {
  // v passed on at every hand-off and copied above the arguments: once
  // the run is over the caller's is the only reference left.
  const Module m = handOffPair(handoff::Four, handoff::Zero);
  expectTheCallerHoldsItAlone(m, 1, {value::Value::integer(4), value::Value::integer(0), value::Value()}, 2, "= 10",
                              "hand-off pair");
}

}  // namespace
}  // namespace tavrine::bytecode::testing
