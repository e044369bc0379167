// Straight runs of Float arithmetic run as one step (float_runs.h): a loop
// whose pass is such a run gives the same value or error, at the same
// position and count, plain, prepared and with the fast paths off, at every
// budget (so with the budget running out inside the run), and the run
// declines where a register it tests holds what the plain instructions
// would refuse or release.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bytecode/vm/assembler.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/prepared_code.h"
#include "bytecode/vm/run_all_ways.h"
#include "bytecode/vm/run_state.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;
using vm::PreparedOpcode;

// Constants of the cases below.
enum : int32_t {
  frZero, frOne, frHalf, frTwo, frHuge, frText, frFloatZero, frIntMax, frThree, frMinusOne, frIntMin, frFour
};
const std::vector<Constant> kFloatRunConstants = {K(0),   K(1), KF(0.5), KF(2.0), KF(1e300), KS("s"), KF(0.0),
                                          K(INT64_MAX), K(3), K(-1), K(INT64_MIN), K(4)};

bool formAt(const Module& m, size_t function, size_t at, PreparedOpcode op) {
  return function < m.plans.preparedCode.size() && at < m.plans.preparedCode[function].size() &&
         m.plans.preparedCode[function][at].Op == vm::preparedOp(op);
}

TEST(FloatRuns, LoopPassesRunAsOneStepAlikeEveryWay) {
  // f(x, y, k): k passes of the case's body from instruction 4 (x in r0, y
  // in r1, the pass count in r2), then x. Each body ends in the pass
  // count's step down and the self tail call, unless it jumps itself.
  struct Case {
    const char* name;
    int32_t x, y, k;
    std::vector<Instruction> body;
    bool run;  // whether the instruction at `at` is a run
    const char* answer;
    size_t at = 4;
  };
  const Case cases[] = {
      {"arithmetic with a constant",
       frHalf, frTwo, frThree,
       {I(MULTIPLY_FLOAT, 5, 0, 1), I(ADD_FLOAT, 6, 5, 0), loadInto(7, frHalf), I(MULTIPLY_FLOAT, 0, 6, 7),
        I(SUBTRACT_FLOAT, 1, 1, 7), I(INT_BINARY_CONST, 2, 2, 1, frOne), I(TAIL_CALL_DIRECT, 0, 3, 0, 1)},
       true, "= 0.9375"},
      {"a quotient over the operand",
       frTwo, frHalf, frThree,
       {I(DIVIDE_FLOAT, 0, 0, 1), I(MULTIPLY_FLOAT, 5, 0, 1), I(ADD_FLOAT, 0, 0, 5), I(INT_BINARY_CONST, 2, 2, 1, frOne),
        I(TAIL_CALL_DIRECT, 0, 3, 0, 1)},
       true, "= 54"},
      {"a result that is not finite in the middle",
       frHuge, frHuge, frThree,
       {I(ADD_FLOAT, 5, 0, 1), I(MULTIPLY_FLOAT, 0, 5, 1), I(ADD_FLOAT, 1, 1, 1), I(INT_BINARY_CONST, 2, 2, 1, frOne),
        I(TAIL_CALL_DIRECT, 0, 3, 0, 1)},
       true, "! t.tvn:6:2: numeric result is not finite"},
      {"a zero divisor in the middle",
       frTwo, frFloatZero, frThree,
       {I(ADD_FLOAT, 5, 0, 0), I(DIVIDE_FLOAT, 0, 5, 1), I(ADD_FLOAT, 1, 1, 1), I(INT_BINARY_CONST, 2, 2, 1, frOne),
        I(TAIL_CALL_DIRECT, 0, 3, 0, 1)},
       true, "! t.tvn:6:2: cannot divide by zero"},
      {"an Int step that overflows",
       frTwo, frHalf, frIntMax,
       {I(ADD_FLOAT, 5, 0, 1), I(MULTIPLY_FLOAT, 0, 5, 1), I(INT_BINARY_CONST, 6, 2, 0, frOne), I(MOVE, 2, 6),
        I(TAIL_CALL_DIRECT, 0, 3, 0, 1)},
       true, "! t.tvn:7:2: Int arithmetic overflow"},
      {"a String read as a Float: declined",
       frTwo, frText, frThree,
       {I(MULTIPLY_FLOAT, 5, 0, 0), I(MULTIPLY_FLOAT, 5, 5, 1), I(ADD_FLOAT, 0, 5, 0), I(INT_BINARY_CONST, 2, 2, 1, frOne),
        I(TAIL_CALL_DIRECT, 0, 3, 0, 1)},
       true, "! t.tvn:6:2: MULTIPLY_FLOAT operands must be Float"},
      // r5 holds a vector (which the return reads) when the run overwrites
      // it: the run declines and the plain store releases it.
      {"a reference overwritten: declined",
       frHalf, frTwo, frThree,
       {I(MAKE_VECTOR, 5, 0, 0, 2), I(ADD_FLOAT, 5, 0, 1), I(MULTIPLY_FLOAT, 0, 5, 1), I(SUBTRACT_FLOAT, 1, 1, 0),
        I(INT_BINARY_CONST, 2, 2, 1, frOne), I(TAIL_CALL_DIRECT, 0, 3, 0, 1)},
       true, "= -9", 5},
      // A comparison and its jump end the run, which leaves the loop on
      // either side; a jump back enters the run's second instruction.
      {"a comparison and its jump, and a jump into the middle",
       frHalf, frTwo, frThree,
       {I(MULTIPLY_FLOAT, 5, 0, 1), I(ADD_FLOAT, 0, 5, 0), loadInto(6, frHuge), I(LESS_FLOAT, 7, 6, 0),
        I(JUMP_FALSE, 7, 0, 0, 10), I(RETURN, 0), I(INT_BINARY_CONST, 2, 2, 1, frOne),
        I(LESS_EQUAL_INT, 7, 2, 3), I(JUMP_FALSE, 7, 0, 0, 5), I(RETURN, 1)},
       true, "= 2"},
      // Steps in pairs, the second reading the first's result: on the
      // right of a subtraction, then on both sides of a product.
      {"a result read by the next step on either side",
       frHalf, frTwo, frThree,
       {I(MULTIPLY_FLOAT, 5, 0, 1), I(SUBTRACT_FLOAT, 0, 1, 5), I(ADD_FLOAT, 5, 0, 1), I(MULTIPLY_FLOAT, 0, 5, 5),
        I(INT_BINARY_CONST, 2, 2, 1, frOne), I(TAIL_CALL_DIRECT, 0, 3, 0, 1)},
       true, "= 150544"},
      {"the first of a pair not finite",
       frHuge, frHuge, frThree,
       {I(MULTIPLY_FLOAT, 5, 0, 1), I(ADD_FLOAT, 0, 5, 1), I(SUBTRACT_FLOAT, 1, 1, 0),
        I(INT_BINARY_CONST, 2, 2, 1, frOne), I(TAIL_CALL_DIRECT, 0, 3, 0, 1)},
       true, "! t.tvn:5:2: numeric result is not finite"},
      // A pass of two runs, the comparison's jump going from the first into
      // the second (at 9), which the budgets also cut at its start.
      {"a comparison's jump into another run",
       frHalf, frTwo, frThree,
       {I(MULTIPLY_FLOAT, 5, 0, 1), I(ADD_FLOAT, 0, 5, 1), I(LESS_FLOAT, 7, 0, 1), I(JUMP_FALSE, 7, 0, 0, 9),
        I(RETURN, 0), I(SUBTRACT_FLOAT, 0, 0, 1), I(MULTIPLY_FLOAT, 5, 0, 1), I(INT_BINARY_CONST, 2, 2, 1, frOne),
        I(TAIL_CALL_DIRECT, 0, 3, 0, 1)},
       true, "= 4", 9},
      // An Int constant loaded, then read as a Float: the run from the
      // first instruction stops before the read, two instructions in, and
      // never forms; the one from the read forms, and declines to the
      // plain instruction's message.
      {"an Int read as a Float: no run",
       frHalf, frTwo, frThree,
       {I(ADD_FLOAT, 5, 0, 1), loadInto(6, frOne), I(MULTIPLY_FLOAT, 0, 5, 6), I(INT_BINARY_CONST, 2, 2, 1, frOne),
        I(TAIL_CALL_DIRECT, 0, 3, 0, 1)},
       false, "! t.tvn:7:2: MULTIPLY_FLOAT operands must be Float"},
      {"an Int read as a Float: declined",
       frHalf, frTwo, frThree,
       {I(ADD_FLOAT, 5, 0, 1), loadInto(6, frOne), I(MULTIPLY_FLOAT, 0, 5, 6), I(INT_BINARY_CONST, 2, 2, 1, frOne),
        I(TAIL_CALL_DIRECT, 0, 3, 0, 1)},
       true, "! t.tvn:7:2: MULTIPLY_FLOAT operands must be Float", 6},
      // Int steps among the Floats: a run may start at Int arithmetic
      // of two registers and take a quotient by a constant and an Int made
      // a Float; it fails where the plain instruction fails, and declined
      // it names the instruction it starts at.
      {"Int steps and an Int made a Float",
       frHalf, frTwo, frThree,
       {I(MULTIPLY_INT, 5, 2, 2), I(INT_BINARY_CONST, 5, 5, 3, frThree), I(INT_TO_FLOAT, 6, 5), I(ADD_FLOAT, 0, 0, 6),
        I(SUBTRACT_INT, 6, 5, 2), I(INT_BINARY_CONST, 2, 2, 1, frOne), I(TAIL_CALL_DIRECT, 0, 3, 0, 1)},
       true, "= 4.5"},
      // -9, -4 and -1 by 4, rounded toward zero (a shift alone would
      // round down).
      {"negative quotients by a power of two",
       frHalf, frTwo, frThree,
       {I(SUBTRACT_INT, 5, 3, 2), I(MULTIPLY_INT, 5, 5, 2), I(INT_BINARY_CONST, 6, 5, 3, frFour), I(INT_TO_FLOAT, 6, 6),
        I(ADD_FLOAT, 0, 0, 6), I(INT_BINARY_CONST, 2, 2, 1, frOne), I(TAIL_CALL_DIRECT, 0, 3, 0, 1)},
       true, "= -2.5"},
      {"an Int product that overflows",
       frHalf, frTwo, frIntMax,
       {I(MULTIPLY_INT, 5, 2, 2), I(INT_TO_FLOAT, 6, 5), I(ADD_FLOAT, 0, 0, 6), I(INT_BINARY_CONST, 2, 2, 1, frOne),
        I(TAIL_CALL_DIRECT, 0, 3, 0, 1)},
       true, "! t.tvn:5:2: Int arithmetic overflow"},
      {"the least Int divided by -1",
       frHalf, frTwo, frThree,
       {I(ADD_FLOAT, 0, 0, 1), loadInto(5, frIntMin), I(INT_BINARY_CONST, 5, 5, 3, frMinusOne), I(INT_TO_FLOAT, 6, 5),
        I(INT_BINARY_CONST, 2, 2, 1, frOne), I(TAIL_CALL_DIRECT, 0, 3, 0, 1)},
       true, "! t.tvn:7:2: Int arithmetic overflow"},
      {"a Float read as an Int: declined",
       frHalf, frTwo, frThree,
       {I(ADD_INT, 5, 2, 1), I(INT_TO_FLOAT, 6, 5), I(ADD_FLOAT, 0, 0, 6), I(INT_BINARY_CONST, 2, 2, 1, frOne),
        I(TAIL_CALL_DIRECT, 0, 3, 0, 1)},
       true, "! t.tvn:5:2: ADD_INT operands must be Int"},
      // Int steps alone are left to the Int forms.
      {"Int steps only: no run",
       frHalf, frTwo, frThree,
       {I(ADD_INT, 5, 2, 2), I(SUBTRACT_INT, 6, 5, 2), I(MULTIPLY_INT, 6, 6, 5), I(INT_BINARY_CONST, 2, 2, 1, frOne),
        I(TAIL_CALL_DIRECT, 0, 3, 0, 1)},
       false, "= 0.5"},
  };
  for (const Case& c : cases) {
    std::vector<Instruction> loop = {loadInto(3, frZero), I(LESS_EQUAL_INT, 4, 2, 3), I(JUMP_FALSE, 4, 0, 0, 4),
                                     I(RETURN, 0)};
    loop.insert(loop.end(), c.body.begin(), c.body.end());
    Fn entry{{loadInto(0, c.x), loadInto(1, c.y), loadInto(2, c.k), I(CALL_DIRECT, 0, 0, 3, 1), I(RETURN, 0)}, 3};
    Module m = assemble(kFloatRunConstants, {entry, Fn{loop, 8, 3}});
    const Module prepared = vm::Prepare(m);
    EXPECT_EQ(formAt(prepared, 1, c.at, PreparedOpcode::FloatRun), c.run) << c.name;
    EXPECT_EQ(runAllWays(m, {}, c.name).text, c.answer) << c.name;
    sweepBudgets(m, c.name);
  }
}

// Whether function `fn`'s prepared code holds a run that ends in the
// prepared hand-off.
bool handsOffInARun(const Module& prepared, size_t fn) {
  if (prepared.plans.preparedCode.size() <= fn) return false;
  bool plans = false;
  for (const Instruction& in : prepared.plans.preparedCode[fn]) {
    plans |= in.Op == static_cast<Opcode>(vm::kEscapeSentinel);
    if (plans && in.Op == vm::preparedOp(PreparedOpcode::FloatRunHandOff)) return true;
  }
  return false;
}

// A loop written as two functions, test(x, y, k) and step(x, y, k), whose
// run ends in step's hand-off back to test: the same value or error and
// count every way and at every budget, where the run fails before the
// hand-off, where step leaves a String above the arguments (cleared) and
// where the first hand-off needs a larger array than the frame has (the
// general tail call, the run's instructions before it counted).
TEST(FloatRuns, ARunEndsInAHandOffAlikeEveryWay) {
  struct Case {
    const char* name;
    int32_t x, y;
    bool string;           // step loads a String into register 6 first
    bool enterStep;        // the entry calls step, whose array is smaller than test's
    uint16_t testRegisters;
    const char* answer;
  };
  const Case cases[] = {
      {"hands the frame on", frHalf, frTwo, false, false, 5, "= 9.31640625"},
      {"a String above the arguments", frHalf, frTwo, true, false, 5, "= 9.31640625"},
      {"the first hand-off needs a larger array", frHalf, frTwo, false, true, 12, "= 9.31640625"},
      {"a result that is not finite before the hand-off", frHuge, frHuge, false, false, 5,
       "! t.tvn:2:3: numeric result is not finite"},
  };
  for (const Case& c : cases) {
    Fn entry{{loadInto(0, c.x), loadInto(1, c.y), loadInto(2, frThree), I(CALL_DIRECT, 0, 0, 3, c.enterStep ? 2 : 1),
              I(RETURN, 0)},
             3};
    Fn test{{loadInto(3, frZero), I(LESS_EQUAL_INT, 4, 2, 3), I(JUMP_FALSE, 4, 0, 0, 4), I(RETURN, 0),
             I(TAIL_CALL_DIRECT, 0, 3, 0, 2)},
            c.testRegisters,
            3};
    std::vector<Instruction> body = {I(ADD_FLOAT, 5, 0, 1), I(MULTIPLY_FLOAT, 0, 5, 0), loadInto(4, frHalf),
                                     I(MULTIPLY_FLOAT, 1, 1, 4), I(INT_BINARY_CONST, 2, 2, 1, frOne),
                                     I(TAIL_CALL_DIRECT, 0, 3, 0, 1)};
    if (c.string) body.insert(body.begin(), loadInto(6, frText));
    Module m = assemble(kFloatRunConstants, {entry, test, Fn{body, 7, 3}});
    EXPECT_TRUE(handsOffInARun(vm::Prepare(m), 2)) << c.name;
    EXPECT_EQ(runAllWays(m, {}, c.name).text, c.answer) << c.name;
    sweepBudgets(m, c.name);
  }
}

// The run ending in the hand-off goes on into the callee's first run past
// its tests only where it makes sure of them: test(x, y, k) starts with a
// run reading x and y as Floats; step's run writes x, and writes y (a
// Float), leaves it as it came, or finds it an Int that step loaded before
// its run: test's run must then decline to the plain instruction's
// message.
TEST(FloatRuns, ARunGoesOnPastTheCalleesTestsOnlyWhereItKnowsThem) {
  enum class Y { Written, PassedOn, AnInt };
  struct Case {
    const char* name;
    Y y;
    const char* answer;
  };
  const Case cases[] = {
      {"both written as Floats", Y::Written, "= 1"},
      {"y passed on as it came", Y::PassedOn, "= 1.75"},
      {"an Int loaded into y before the run", Y::AnInt, "! t.tvn:1:2: ADD_FLOAT operands must be Float"},
  };
  for (const Case& c : cases) {
    // The first pass enters test by the call (its tests run); later ones
    // by step's hand-off.
    Fn entry{{loadInto(0, frHalf), loadInto(1, frTwo), loadInto(2, frThree), I(CALL_DIRECT, 0, 0, 3, 1), I(RETURN, 0)},
             3};
    Fn test{{I(ADD_FLOAT, 5, 0, 1), I(MULTIPLY_FLOAT, 6, 5, 0), I(ADD_FLOAT, 6, 6, 0), loadInto(3, frZero),
             I(LESS_EQUAL_INT, 4, 2, 3), I(JUMP_FALSE, 4, 0, 0, 7), I(RETURN, 6), I(TAIL_CALL_DIRECT, 0, 3, 0, 2)},
            7,
            3};
    std::vector<Instruction> body = {I(ADD_FLOAT, 0, 0, 0), I(MULTIPLY_FLOAT, 0, 0, 0), loadInto(4, frHalf),
                                     I(MULTIPLY_FLOAT, 0, 0, 4), I(INT_BINARY_CONST, 2, 2, 1, frOne),
                                     I(TAIL_CALL_DIRECT, 0, 3, 0, 1)};
    if (c.y == Y::Written) body.insert(body.begin() + 3, I(MULTIPLY_FLOAT, 1, 0, 4));
    if (c.y == Y::AnInt) body.insert(body.begin(), loadInto(1, frOne));
    Module m = assemble(kFloatRunConstants, {entry, test, Fn{body, 7, 3}});
    EXPECT_TRUE(handsOffInARun(vm::Prepare(m), 2)) << c.name;
    EXPECT_EQ(runAllWays(m, {}, c.name).text, c.answer) << c.name;
    sweepBudgets(m, c.name);
  }
}

TEST(FloatRuns, CancelledRunStopsAtTheSamePollEveryWay) {
  // Thousands of passes of a run, with a poll due every 256 steps.
  std::vector<Instruction> loop = {loadInto(3, frZero), I(LESS_EQUAL_INT, 4, 2, 3), I(JUMP_FALSE, 4, 0, 0, 4),
                                   I(RETURN, 0),      I(MULTIPLY_FLOAT, 5, 0, 1), I(ADD_FLOAT, 0, 5, 0),
                                   loadInto(6, frHalf), I(MULTIPLY_FLOAT, 0, 0, 6), I(INT_BINARY_CONST, 2, 2, 1, frOne),
                                   I(TAIL_CALL_DIRECT, 0, 3, 0, 1)};
  std::vector<Constant> k = kFloatRunConstants;
  k.push_back(K(5000));
  Fn entry{{loadInto(0, frHalf), loadInto(1, frHalf), loadInto(2, static_cast<int32_t>(k.size() - 1)),
            I(CALL_DIRECT, 0, 0, 3, 1), I(RETURN, 0)},
           3};
  Module m = assemble(k, {entry, Fn{loop, 8, 3}});
  ASSERT_TRUE(formAt(vm::Prepare(m), 1, 4, PreparedOpcode::FloatRun));
  cancelledAlike(m, "float run");
}

}  // namespace
}  // namespace tavrine::bytecode::testing
