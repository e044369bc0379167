// The prepared last step of an integer self tail loop (int_self_tails.h):
// every loop gives the same value or error and instruction count plain,
// prepared and with the fast paths off, at every budget, whether the form
// runs, declines at run time or was never given.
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

const std::vector<Constant> kConstants = {K(0),         K(1),        K(4),          K(7),       K(1000003),
                                          K(-9),        K(-5),       K(-3),         K(10),      K(-7),
                                          K(INT64_MAX), K(INT64_MIN), K(3037000499), KF(1.5),   KS("s")};
namespace constant {
enum : int32_t { Zero, One, Four, Seven, Big, MinusNine, MinusFive, MinusThree, Ten, MinusSeven, Max, Min, Root,
                 Float, String };
}  // namespace constant

// f(i, s, acc) = limit <= i ? acc : f(i + 1, s, (acc + i * mult) rem k),
// its loop as the compiler emits it, s passed on untouched; `above`
// leaves a String above the arguments at the call.
Module loop(int32_t i, int32_t s, int32_t acc, int32_t limit, int32_t mult, int32_t k, bool above = false) {
  std::vector<Instruction> body = {loadInto(3, limit),
                                   I(INT_COMPARE_JUMP_FALSE, 3, 0, 7, 4),
                                   I(MOVE, 0, 2),
                                   I(RETURN, 0),
                                   I(INT_BINARY_CONST, 3, 0, 0, constant::One),
                                   I(INT_BINARY_CONST, 0, 0, 2, mult)};
  if (above) body.push_back(loadInto(4, constant::String));
  body.push_back(I(INT_ADD_REMAINDER_TAIL_SELF_3, 2, 0, 3, PackIntAddRemainderTailSelf3(static_cast<uint32_t>(k), 1)));
  Fn entry{{loadInto(0, i), loadInto(1, s), loadInto(2, acc), I(CALL_DIRECT, 0, 0, 3, 1), I(RETURN, 0)}, 3};
  return assemble(kConstants, {entry, Fn{body, 5, 3}});
}

bool formAtTheCall(const Module& m) {
  const Module prepared = vm::Prepare(m);
  if (prepared.plans.preparedCode.size() < 2) return false;
  for (const Instruction& in : prepared.plans.preparedCode[1])
    if (in.Op == vm::preparedOp(vm::PreparedOpcode::IntAddRemainderTailSelf3)) return true;
  return false;
}

TEST(IntSelfTails, AddRemainderLoopsRunAlikeEveryWay) {
  using namespace constant;
  struct Case {
    const char* name;
    int32_t i, s, acc, limit, mult, k;
    bool above;
    bool prepared;
    const char* answer;
  };
  const Case cases[] = {
      {"counts to the limit", Zero, Zero, Zero, Four, Seven, Big, false, true, "= 42"},
      {"negative sums", MinusNine, Zero, MinusThree, MinusFive, Seven, Ten, false, true, "= -3"},
      {"a negative divisor", MinusNine, Zero, MinusThree, Four, Big, MinusSeven, false, true, "= 2"},
      {"divisor one", Zero, Zero, Seven, Four, Seven, One, false, true, "= 0"},
      {"the least divisor", Zero, Zero, Zero, Four, Root, Min, false, true, "= 18222002994"},
      {"already at the limit", Four, Zero, Seven, Four, Seven, Big, false, true, "= 7"},
      // Declined at run time: the plain instruction's message, position
      // and count, or its moves of an object.
      {"the sum overflows", One, Zero, Max, Four, Seven, Big, false, true, "! t.tvn:7:2: Int arithmetic overflow"},
      {"a Float accumulator", Zero, Zero, Float, Four, Seven, Big, false, true,
       "! t.tvn:7:2: integer add-remainder self-tail operands must be Int"},
      {"a String passed on", Zero, String, Zero, Four, Seven, Big, false, true, "= 42"},
      {"a Float passed on", Zero, Float, Zero, Four, Seven, Big, false, true, "= 42"},
      // Never given: a String above the arguments at the call, which the
      // plain call clears.
      {"a String above the arguments", Zero, Zero, Zero, Four, Seven, Big, true, false, "= 42"},
  };
  for (const Case& c : cases) {
    const Module m = loop(c.i, c.s, c.acc, c.limit, c.mult, c.k, c.above);
    EXPECT_EQ(formAtTheCall(m), c.prepared) << c.name;
    EXPECT_EQ(runAllWays(m, {}, c.name).text, c.answer) << c.name;
    sweepBudgets(m, c.name);
  }
}

// f(i, s, acc) = limit <= i ? acc : f(i + 1, s, acc + i * mult) through
// TAIL_CALL_DIRECT_3 of r3, r1 and r0, the compiler's loop of three.
Module callLoop(int32_t i, int32_t s, int32_t acc, int32_t limit, int32_t mult, bool above = false) {
  std::vector<Instruction> body = {loadInto(3, limit),
                                   I(INT_COMPARE_JUMP_FALSE, 3, 0, 7, 4),
                                   I(MOVE, 0, 2),
                                   I(RETURN, 0),
                                   I(INT_BINARY_CONST, 3, 0, 0, constant::One),
                                   I(INT_BINARY_CONST, 0, 0, 2, mult),
                                   I(ADD_INT, 0, 2, 0)};
  if (above) body.push_back(loadInto(4, constant::String));
  body.push_back(I(TAIL_CALL_DIRECT_3, 3, 1, 0, 1));
  Fn entry{{loadInto(0, i), loadInto(1, s), loadInto(2, acc), I(CALL_DIRECT, 0, 0, 3, 1), I(RETURN, 0)}, 3};
  return assemble(kConstants, {entry, Fn{body, 5, 3}});
}

bool callFormIn(const Module& m) {
  const Module prepared = vm::Prepare(m);
  if (prepared.plans.preparedCode.size() < 2) return false;
  for (const Instruction& in : prepared.plans.preparedCode[1])
    if (in.Op == vm::preparedOp(vm::PreparedOpcode::SelfTailCall3)) return true;
  return false;
}

TEST(IntSelfTails, CallsOfThreeRunAlikeEveryWay) {
  using namespace constant;
  struct Case {
    const char* name;
    int32_t i, s, acc, limit, mult;
    bool above;
    bool prepared;
    const char* answer;
  };
  const Case cases[] = {
      {"counts to the limit", Zero, Zero, Zero, Four, Seven, false, true, "= 42"},
      {"negative steps", MinusNine, Zero, MinusThree, MinusFive, Seven, false, true, "= -213"},
      {"the sum overflows", One, Zero, Max, Four, Seven, false, true, "! t.tvn:7:2: Int arithmetic overflow"},
      {"a String passed on", Zero, String, Zero, Four, Seven, false, true, "= 42"},
      {"a Float passed on", Zero, Float, Seven, Four, Seven, false, true, "= 49"},
      {"a String above the arguments", Zero, Zero, Zero, Four, Seven, true, false, "= 42"},
  };
  for (const Case& c : cases) {
    const Module m = callLoop(c.i, c.s, c.acc, c.limit, c.mult, c.above);
    EXPECT_EQ(callFormIn(m), c.prepared) << c.name;
    EXPECT_EQ(runAllWays(m, {}, c.name).text, c.answer) << c.name;
    sweepBudgets(m, c.name);
  }
}

TEST(IntSelfTails, CallsOfThreeReadEveryArgumentFirst) {
  // f(a, b, c) = c == 0 ? 100a + 10b + c' : f(c - 1, a, b) in place (the
  // arguments are registers 2, 0 and 1 after c - 1 is written to r2),
  // then with one register passed twice: f(c - 1, a, a).
  for (bool twice : {false, true}) {
    Module m = assemble({K(1), K(2), K(3), K(0), K(10)},
                        {{{loadInto(0, 0), loadInto(1, 1), loadInto(2, 2), I(CALL_DIRECT, 0, 0, 3, 1), I(RETURN, 0)},
                          3},
                         {{loadInto(4, 3), I(INT_COMPARE_JUMP_FALSE, 2, 4, 5, 6), I(INT_BINARY_CONST, 3, 0, 2, 4),
                           I(ADD_INT, 3, 3, 1), I(INT_BINARY_CONST, 3, 3, 2, 4), I(RETURN, 3),
                           I(INT_BINARY_CONST, 2, 2, 1, 0),
                           I(TAIL_CALL_DIRECT_3, 2, 0, static_cast<uint8_t>(twice ? 0 : 1), 1)},
                          5, 3}});
    const std::string label = twice ? "one register twice" : "rotated";
    EXPECT_TRUE(callFormIn(m)) << label;
    // rotated: (1,2,3) -> (2,1,2) -> (1,2,1) -> (0,1,2) -> (1,0,1) ->
    // (0,1,0); twice: (1,2,3) -> (2,1,1) -> (0,2,2) -> (1,0,0).
    EXPECT_EQ(runAllWays(m, {}, label).text, twice ? "= 100" : "= 10") << label;
    sweepBudgets(m, label);
  }
}

TEST(IntSelfTails, ArgumentsReadBeforeEitherIsWritten) {
  // f(a, b, c): at c == 0 answers 10a + b; else f(b, a, (a + c) rem 5),
  // each argument the other's destination.
  Module m = assemble({K(1), K(2), K(3), K(5), K(0), K(10)},
                      {{{loadInto(0, 0), loadInto(1, 1), loadInto(2, 2), I(CALL_DIRECT, 0, 0, 3, 1), I(RETURN, 0)}, 3},
                       {{loadInto(4, 4), I(INT_COMPARE_JUMP_FALSE, 2, 4, 5, 5), I(INT_BINARY_CONST, 3, 0, 2, 5),
                         I(ADD_INT, 3, 3, 1), I(RETURN, 3),
                         I(INT_ADD_REMAINDER_TAIL_SELF_3, 0, 2, 1, PackIntAddRemainderTailSelf3(3, 0))},
                        5, 3}});
  EXPECT_TRUE(formAtTheCall(m));
  // (1,2,3) -> (2,1,4) -> (1,2,1) -> (2,1,2) -> (1,2,4) -> (2,1,0)
  EXPECT_EQ(runAllWays(m, {}, "swapped").text, "= 21");
  sweepBudgets(m, "swapped");
  // A String as b moves to a (declined), then fails the next sum.
  m.Constants[1] = KS("s");
  EXPECT_EQ(runAllWays(m, {}, "a String moved").text,
            "! t.tvn:6:2: integer add-remainder self-tail operands must be Int");
  sweepBudgets(m, "a String moved");
}

TEST(IntSelfTails, AnObjectPassedOnInItsOwnRegisterIsReleased) {
  // The loops above with a vector as s, passed on in its own register at
  // every pass: once the run is over, the caller's is the only reference
  // left, plain, prepared and with the fast paths off.
  const Module loops[] = {loop(constant::Zero, constant::Zero, constant::Zero, constant::Four, constant::Seven,
                               constant::Big),
                          callLoop(constant::Zero, constant::Zero, constant::Zero, constant::Four, constant::Seven)};
  for (const Module& m : loops)
    expectTheCallerHoldsItAlone(m, 1, {value::Value::integer(0), value::Value(), value::Value::integer(0)}, 1, "= 42",
                                "loop");
}

}  // namespace
}  // namespace tavrine::bytecode::testing
