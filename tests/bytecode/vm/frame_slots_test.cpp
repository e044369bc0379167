// A frame slot keeps its register array for the next frame at its depth,
// also when that frame's function needs fewer registers (a closure maker
// and its closure, called in turn), and the largest it has held. Whatever function ran
// in the slot before, and however it left it (a return, a tail call into a
// smaller function), a frame sees nil in every register it has not written.
#include <gtest/gtest.h>

#include "bytecode/vm/prepare.h"
#include "bytecode/vm/run_all_ways.h"
#include "value/vectors.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;

// Constants: 0 Int 7, 1 String "held".
// f1 "wide": 8 registers, writes r1..r7 and returns its argument.
// f2 "narrow": 4 registers, returns a vector of its four registers (the
//    argument, then three it never writes).
// f3 "wide, then narrow": 8 registers, writes r1..r7, then tail-calls f2.
// f4 "maker": 1 register, returns a closure of f5 over its argument.
// f5 "closure": 2 registers, returns a vector of its capture and r1.
// f6 "wide reader": 8 registers, returns a vector of all eight (the
//    argument, then seven it never writes).
// f7 "narrow, then wide": 4 registers, writes r1..r3, then tail-calls f1.
// f8 "narrow, then wide through a function value": 4 registers, writes
//    r1..r2 and the function in r3, then tail-calls f1 through it.
// f9 "wide reader, then writer": as f6, then writes r1..r7 before it
//    returns.
Module slotProgram(const std::vector<Instruction>& entry) {
  std::vector<Instruction> fill;
  for (uint8_t i = 1; i < 8; ++i) fill.push_back(I(LOAD_CONST, i, 0, 0, 1));
  std::vector<Instruction> wide = fill;
  wide.push_back(I(RETURN, 0));
  std::vector<Instruction> wideThenNarrow = fill;
  wideThenNarrow.push_back(I(TAIL_CALL_DIRECT, 0, 1, 0, 2));
  std::vector<Instruction> readThenFill = {I(MAKE_VECTOR, 0, 0, 0, 8)};
  for (uint8_t i = 1; i < 8; ++i) readThenFill.push_back(I(LOAD_CONST, i, 0, 0, 1));
  readThenFill.push_back(I(RETURN, 0));
  const Instruction held1 = I(LOAD_CONST, 1, 0, 0, 1), held2 = I(LOAD_CONST, 2, 0, 0, 1);
  return assemble({K(7), KS("held")},
                  {{entry, 8},
                   {wide, 8, 1},
                   {{I(MAKE_VECTOR, 0, 0, 0, 4), I(RETURN, 0)}, 4, 1},
                   {wideThenNarrow, 8, 1},
                   {{I(MAKE_CLOSURE, 0, 0, 1, 5), I(RETURN, 0)}, 1, 1},
                   {{I(LOAD_CAPTURE, 0, 0, 0, 0), I(MAKE_VECTOR, 0, 0, 0, 2), I(RETURN, 0)}, 2, 0},
                   {{I(MAKE_VECTOR, 0, 0, 0, 8), I(RETURN, 0)}, 8, 1},
                   {{held1, held2, I(LOAD_CONST, 3, 0, 0, 1), I(TAIL_CALL_DIRECT, 0, 1, 0, 1)}, 4, 1},
                   {{held1, held2, I(LOAD_FUNCTION, 3, 0, 0, 1), I(TAIL_CALL, 3, 0, 0, 1)}, 4, 1},
                   {readThenFill, 8, 1}});
}

TEST(FrameSlots, AFrameSeesNilInRegistersItHasNotWritten) {
  const Instruction load = I(LOAD_CONST, 1, 0, 0, 0);
  struct Case {
    const char* name;
    std::vector<Instruction> entry;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"narrow after wide",
       {load, I(CALL_DIRECT, 2, 1, 1, 1), I(CALL_DIRECT, 0, 1, 1, 2), I(RETURN, 0)},
       "= [7 nil nil nil]"},
      {"narrow after wide, through function values",
       {load, I(LOAD_FUNCTION, 3, 0, 0, 1), I(CALL, 2, 3, 1, 1), I(LOAD_FUNCTION, 3, 0, 0, 2), I(CALL, 0, 3, 1, 1),
        I(RETURN, 0)},
       "= [7 nil nil nil]"},
      {"narrow reached by a tail call from wide", {load, I(CALL_DIRECT, 0, 1, 1, 3), I(RETURN, 0)},
       "= [7 nil nil nil]"},
      {"narrow after a tail call left the slot",
       {load, I(CALL_DIRECT, 2, 1, 1, 3), I(CALL_DIRECT, 0, 1, 1, 2), I(RETURN, 0)},
       "= [7 nil nil nil]"},
      {"maker and closure in turn, after wide",
       {load, I(CALL_DIRECT, 2, 1, 1, 1), I(CALL_DIRECT, 3, 1, 1, 4), I(CALL, 0, 3, 0, 0), I(CALL_DIRECT, 3, 1, 1, 4),
        I(CALL, 0, 3, 0, 0), I(RETURN, 0)},
       "= [7 nil]"},
      // A frame handed to a function of other size leaves, when it
      // returns, nil in every register either function wrote.
      {"wide after a tail call from wide into narrow",
       {load, I(CALL_DIRECT, 2, 1, 1, 3), I(CALL_DIRECT, 0, 1, 1, 6), I(RETURN, 0)},
       "= [7 nil nil nil nil nil nil nil]"},
      {"wide after a tail call from narrow into wide, in a slot that kept a wide array",
       {load, I(CALL_DIRECT, 2, 1, 1, 6), I(CALL_DIRECT, 2, 1, 1, 7), I(CALL_DIRECT, 0, 1, 1, 6), I(RETURN, 0)},
       "= [7 nil nil nil nil nil nil nil]"},
      {"wide after a tail call from narrow into wide, in a narrow slot",
       {load, I(CALL_DIRECT, 2, 1, 1, 7), I(CALL_DIRECT, 0, 1, 1, 6), I(RETURN, 0)},
       "= [7 nil nil nil nil nil nil nil]"},
      {"wide after a tail call through a function value from narrow into wide",
       {load, I(CALL_DIRECT, 2, 1, 1, 6), I(CALL_DIRECT, 2, 1, 1, 8), I(CALL_DIRECT, 0, 1, 1, 6), I(RETURN, 0)},
       "= [7 nil nil nil nil nil nil nil]"},
      {"wide after a tail call through a function value, in a narrow slot",
       {load, I(CALL_DIRECT, 2, 1, 1, 8), I(CALL_DIRECT, 0, 1, 1, 6), I(RETURN, 0)},
       "= [7 nil nil nil nil nil nil nil]"},
      {"one function called again at its depth",
       {load, I(CALL_DIRECT, 2, 1, 1, 9), I(CALL_DIRECT, 2, 1, 1, 9), I(CALL_DIRECT, 0, 1, 1, 9), I(RETURN, 0)},
       "= [7 nil nil nil nil nil nil nil]"},
      {"one function called again at its depth, through function values",
       {load, I(LOAD_FUNCTION, 3, 0, 0, 9), I(CALL, 2, 3, 1, 1), I(CALL, 2, 3, 1, 1), I(CALL, 0, 3, 1, 1),
        I(RETURN, 0)},
       "= [7 nil nil nil nil nil nil nil]"},
      {"sizes alternating at one depth",
       {load, I(CALL_DIRECT, 2, 1, 1, 6), I(CALL_DIRECT, 2, 1, 1, 2), I(CALL_DIRECT, 2, 1, 1, 1),
        I(CALL_DIRECT, 2, 1, 1, 2), I(CALL_DIRECT, 0, 1, 1, 6), I(RETURN, 0)},
       "= [7 nil nil nil nil nil nil nil]"},
  };
  for (const Case& c : cases) {
    Module m = slotProgram(c.entry);
    Outcome out = runAllWays(m, {}, c.name);
    EXPECT_EQ(out.text, c.expected) << c.name;
    sweepBudgets(m, c.name);
  }
}

// A return releases every object its frame still holds, whatever the
// frame's register count (odd or even) and wherever the object lies: the
// callee copies its argument, a vector, into register `place` alone (an
// Int over the argument) and returns an Int, and once the run is over the
// caller's vector is the only reference left.
TEST(FrameSlots, AReturnReleasesEveryObjectItsFrameHolds) {
  for (uint16_t count = 3; count <= 10; ++count) {
    for (uint8_t place = 1; place + 1 < count; ++place) {
      std::vector<Instruction> callee = {I(MOVE, place, 0)};
      for (uint8_t k = 0; k < count; ++k)
        if (k != place) callee.push_back(I(LOAD_CONST, k, 0, 0, 0));
      callee.push_back(I(RETURN, static_cast<uint8_t>(count - 1)));
      const Module m = assemble({K(7)}, {{{I(CALL_DIRECT, 1, 0, 1, 1), I(RETURN, 1)}, 2, 1}, {callee, count, 1}});
      expectTheCallerHoldsItAlone(m, 0, {value::Value()}, 0, "= 7",
                                  "count " + std::to_string(count) + ", place " + std::to_string(place));
    }
  }
}

// A direct call at the depth limit fails there, whether its callee would
// take a frame or be answered without one (a constant leaf, a closure
// maker, a short Int body); one frame below the limit each is answered.
TEST(FrameSlots, ADirectCallAtTheDepthLimitFailsHoweverItWouldBeAnswered) {
  struct Case {
    const char* name;
    Fn callee;
  };
  const Case cases[] = {
      {"a frame", Fn{{I(MAKE_VECTOR, 1, 0, 0, 1), I(RETURN, 1)}, 2, 1}},
      {"a leaf", Fn{{I(RETURN, 0)}, 1, 1}},
      {"a closure maker", Fn{{I(MAKE_CLOSURE, 1, 0, 1, 2), I(RETURN, 1)}, 2, 1}},
      {"a short Int body", Fn{{I(ADD_INT, 1, 0, 0), I(RETURN, 1)}, 2, 1}},
  };
  const Fn closure{{I(LOAD_CAPTURE, 0, 0, 0, 0), I(RETURN, 0)}, 1, 0};
  for (const Case& c : cases) {
    const Module m =
        assemble({K(5)}, {{{I(LOAD_CONST, 1, 0, 0, 0), I(CALL_DIRECT, 0, 1, 1, 1), I(RETURN, 0)}, 2}, c.callee, closure});
    EXPECT_EQ(runAllWays(m, Limits{0, 1, std::nullopt}, c.name).text, "! t.tvn:2:1: call-depth limit exceeded")
        << c.name;
    EXPECT_EQ(runAllWays(m, Limits{0, 2, std::nullopt}, c.name).text.rfind("= ", 0), 0u) << c.name;
  }
}

}  // namespace
}  // namespace tavrine::bytecode::testing
