// The loop's own Float handlers, case tests on variant tags and self tail
// calls whose arguments already sit in place: every program gives the same
// value or error and instruction count plain, prepared and with the fast
// paths off, at every budget.
#include <gtest/gtest.h>

#include <string>

#include "bytecode/vm/assembler.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/run_state.h"
#include "run_all_ways.h"
#include "value/dynamic_tag.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;

Instruction load(uint8_t r, int32_t k) { return I(LOAD_CONST, r, 0, 0, k); }

// escape(zr, zi, k, c): the iteration z <- z*z + c (c on both axes) until
// |z|^2 > 4 or k reaches the limit; returns k. The comparison's JUMP_FALSE
// and the self tail call with its arguments in registers 0 to 3 are the
// shapes the compiler emits for such a loop.
Module escapeLoop(double c, int64_t limit) {
  std::vector<Constant> k = {KF(0.0), K(0), KF(c), K(limit), KF(4.0), KF(2.0), K(1)};
  Fn entry{{load(0, 0), load(1, 0), load(2, 1), load(3, 2), I(CALL_DIRECT, 0, 0, 4, 1), I(RETURN, 0)}, 4};
  Fn escape{{load(4, 3),
             I(INT_COMPARE_JUMP_FALSE, 2, 4, 6, 3),
             I(JUMP, 0, 0, 0, 4),
             I(RETURN, 2),
             I(MULTIPLY_FLOAT, 5, 0, 0),
             I(MULTIPLY_FLOAT, 6, 1, 1),
             I(ADD_FLOAT, 7, 5, 6),
             load(4, 4),
             I(LESS_FLOAT, 7, 4, 7),
             I(JUMP_FALSE, 7, 0, 0, 11),
             I(RETURN, 2),
             I(SUBTRACT_FLOAT, 5, 5, 6),
             I(ADD_FLOAT, 5, 5, 3),
             I(MULTIPLY_FLOAT, 6, 0, 1),
             load(4, 5),
             I(MULTIPLY_FLOAT, 6, 4, 6),
             I(ADD_FLOAT, 1, 6, 3),
             I(MOVE, 0, 5),
             I(INT_BINARY_CONST, 2, 2, 0, 6),
             I(TAIL_CALL_DIRECT, 0, 4, 0, 1)},
            8,
            4};
  return assemble(k, {entry, escape});
}

TEST(FloatLoop, EscapeCountsAgreeEveryWay) {
  struct Case {
    double c;
    int64_t limit;
    const char* expected;
  };
  const Case cases[] = {
      {0.25, 12, "= 12"},   // stays bounded: runs to the limit
      {1.0, 12, "= 2"},     // escapes on the third test
      {-2.0, 5, "= 1"},     // escapes on the second test
      {1e300, 12, "! t.tvn:5:2: numeric result is not finite"},  // z*z overflows on the second pass
  };
  for (const Case& c : cases) {
    const std::string label = "c " + std::to_string(c.c);
    Module m = escapeLoop(c.c, c.limit);
    EXPECT_EQ(runAllWays(m, {}, label).text, c.expected) << label;
  }
  sweepBudgets(escapeLoop(0.25, 3), "bounded orbit");
  sweepBudgets(escapeLoop(1e300, 3), "overflowing orbit");
}

TEST(FloatLoop, OperandsThatAreNotFloatFailAtTheirInstruction) {
  // An Int reaching a Float operation, and a Float reaching the fused
  // comparison, each named by its own opcode.
  Module intOperand = assemble({K(3), KF(1.5)}, {{{load(1, 0), load(2, 1), I(MULTIPLY_FLOAT, 0, 2, 1), I(RETURN, 0)}, 3}});
  EXPECT_EQ(runAllWays(intOperand, {}, "int operand").text, "! t.tvn:3:1: MULTIPLY_FLOAT operands must be Float");
  Module compare = assemble({K(3), KF(1.5)}, {{{load(1, 0), load(2, 1), I(LESS_EQUAL_FLOAT, 0, 1, 2),
                                               I(JUMP_FALSE, 0, 0, 0, 4), I(RETURN, 0)},
                                              3}});
  EXPECT_EQ(runAllWays(compare, {}, "compare").text, "! t.tvn:3:1: LESS_EQUAL_FLOAT operands must be Float");
  // Equal Floats fall through the fused jump; the false branch takes it.
  for (auto [x, expected] : {std::pair{1.5, "= true"}, std::pair{2.5, "= false"}}) {
    Module m = assemble({KF(x), KF(1.5)}, {{{load(1, 0), load(2, 1), I(LESS_EQUAL_FLOAT, 0, 1, 2),
                                             I(JUMP_FALSE, 0, 0, 0, 5), I(RETURN, 0), I(RETURN, 0)},
                                            3}});
    EXPECT_EQ(runAllWays(m, {}, expected).text, expected);
  }
}

// area(v): the compiler's case chain on a variant's tag. Case A answers
// 10, case B (compared with its operands the other way round) its payload,
// any other case 30.
Fn caseChain() {
  return {{I(VARIANT_TAG, 1, 0), load(2, 3), I(EQUAL_STRING, 2, 1, 2), I(JUMP_FALSE, 2, 0, 0, 6), load(0, 6),
           I(RETURN, 0), load(2, 4), I(EQUAL_STRING, 2, 2, 1), I(JUMP_FALSE, 2, 0, 0, 11), I(VARIANT_PAYLOAD, 0, 0),
           I(RETURN, 0), load(0, 7), I(RETURN, 0)},
          3,
          1};
}

std::vector<Constant> caseConstants() {
  std::vector<Constant> k = {KS("T\0A"), KS("T\0B"), KS("T\0C"), KS("A"), KS("B"), K(20), K(10), K(30), KS("")};
  k[0].String = std::string("T\0A", 3);
  k[1].String = std::string("T\0B", 3);
  k[2].String = std::string("T\0C", 3);
  return k;
}

TEST(CaseTests, EachCaseTakesItsBranch) {
  // r2..r4 = area(A), area(B(20)), area(C); then a tag compared with the
  // same text made at run time ("" ++ "A": not the interned constant).
  Fn entry{{I(MAKE_VARIANT, 5, 0, 0, 0), I(CALL_DIRECT, 2, 5, 1, 1), load(6, 5), I(MAKE_VARIANT, 5, 6, 1, 1),
            I(CALL_DIRECT, 3, 5, 1, 1), I(MAKE_VARIANT, 5, 0, 0, 2), I(CALL_DIRECT, 4, 5, 1, 1), load(6, 8), load(7, 3),
            I(CONCAT_STRING, 6, 6, 0, 2), I(MAKE_VARIANT, 7, 0, 0, 0), I(VARIANT_TAG, 7, 7), I(EQUAL_STRING, 5, 7, 6),
            I(MAKE_VECTOR, 0, 2, 0, 4), I(RETURN, 0)},
           8};
  Module m = assemble(caseConstants(), {entry, caseChain()});
  EXPECT_EQ(runAllWays(m, {}, "cases").text, "= [10 20 30 true]");
  sweepBudgets(m, "cases");
}

// A case test whose name is loaded into the register the test writes: the
// loop compares without storing the name. r1 = "A" (the constant), r2 =
// "" ++ "A" (made at run time), r3 = 1; then the case's test (instructions
// 5 to 7), r3 = "B" unless its jump is taken, and r0 to r3 returned.
TEST(CaseTests, ALoadedCaseNameComparesLikeTheTest) {
  struct Case {
    const char* name;
    std::vector<Instruction> test;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"the same String, jump not taken", {load(0, 0), I(EQUAL_STRING, 0, 1, 0), I(JUMP_FALSE, 0, 0, 0, 9)},
       "= [true \"A\" \"A\" \"B\"]"},
      {"the name on the left, jump taken", {load(0, 1), I(EQUAL_STRING, 0, 0, 1), I(JUMP_FALSE, 0, 0, 0, 9)},
       "= [false \"A\" \"A\" 1]"},
      {"the same text made at run time", {load(0, 0), I(EQUAL_STRING, 0, 2, 0)}, "= [true \"A\" \"A\" \"B\"]"},
      {"a jump on another register", {load(0, 1), I(EQUAL_STRING, 0, 1, 0), I(JUMP_FALSE, 3, 0, 0, 9)},
       "! t.tvn:8:1: r3 is not Bool"},
      {"an Int tag", {load(0, 0), I(EQUAL_STRING, 0, 3, 0)}, ""},
      {"an Int name", {load(0, 2), I(EQUAL_STRING, 0, 1, 0)}, ""},
  };
  for (const Case& c : cases) {
    std::vector<Instruction> code = {load(1, 0), load(2, 3), load(3, 0), I(CONCAT_STRING, 2, 2, 0, 2), load(3, 2)};
    code.insert(code.end(), c.test.begin(), c.test.end());
    code.resize(8, I(MOVE, 4, 4));
    code.insert(code.end(), {load(3, 1), I(MAKE_VECTOR, 0, 0, 0, 4), I(RETURN, 0)});
    Module m = assemble({KS("A"), KS("B"), K(1), KS("")}, {{code, 6}});
    Outcome out = runAllWays(m, {}, c.name);
    if (*c.expected) {
      EXPECT_EQ(out.text, c.expected) << c.name;
    } else {
      EXPECT_EQ(out.text.rfind("! t.tvn:7:1: ", 0), 0u) << c.name << ": " << out.text;
    }
    sweepBudgets(m, c.name);
  }
  // A failed case test jumping back to the entry, endlessly: every way
  // stops at the same poll.
  Module loop = assemble({KS("A"), KS("B")}, {{{load(1, 0), load(0, 1), I(EQUAL_STRING, 0, 1, 0),
                                               I(JUMP_FALSE, 0, 0, 0, 0), I(RETURN, 0)},
                                              2}});
  cancelledAlike(loop, "case chain loop");
}

TEST(CaseTests, TagsOfOneCaseAreEqualAcrossModules) {
  // The same case made by two modules: equal values, and each tag equal
  // to the other module's case constant.
  Fn entry{{I(MAKE_VARIANT, 1, 0, 0, 1), I(VARIANT_TAG, 0, 1), I(RETURN, 0)}, 2};
  Module first = assemble(caseConstants(), {entry});
  std::vector<Constant> other = {KS("B"), KS("T\0B")};
  other[1].String = std::string("T\0B", 3);
  Module second = assemble(other, {{{I(MAKE_VARIANT, 1, 0, 0, 1), I(VARIANT_TAG, 2, 1), load(3, 0),
                                     I(EQUAL_STRING, 0, 2, 3), I(RETURN, 0)},
                                    4}});
  EXPECT_EQ(runAllWays(first, {}, "first").text, "= \"B\"");
  EXPECT_EQ(runAllWays(second, {}, "second").text, "= true");
}

TEST(SelfTailCalls, ArgumentsInPlaceClearTheRegistersAbove) {
  // f(n, acc) writes r2 before each self call; the call must leave it nil.
  Fn entry{{load(0, 2), load(1, 0), I(CALL_DIRECT, 0, 0, 2, 1), I(RETURN, 0)}, 2};
  Fn loop{{load(3, 0), I(INT_COMPARE_JUMP_FALSE, 3, 0, 6, 6), load(2, 3), I(INT_BINARY_CONST, 0, 0, 1, 1),
           I(INT_BINARY_CONST, 1, 1, 0, 1), I(TAIL_CALL_DIRECT, 0, 2, 0, 1), I(IS_NIL, 3, 2), I(MOVE, 2, 3),
           I(MAKE_VECTOR, 0, 1, 0, 2), I(RETURN, 0)},
          4,
          2};
  Module m = assemble({K(0), K(1), K(3), KS("stale")}, {entry, loop});
  EXPECT_EQ(runAllWays(m, {}, "clears").text, "= [3 true]");
  sweepBudgets(m, "clears");
}

TEST(SelfTailCalls, ADirectSelfCallDropsTheClosuresCaptures) {
  // f(n) entered as a closure reads its capture, then calls itself
  // directly: the direct form runs without captures, so a second pass
  // fails reading one.
  Fn loop{{I(LOAD_CAPTURE, 1, 0, 0, 0), load(2, 1), I(INT_COMPARE_JUMP_FALSE, 2, 0, 6, 5),
           I(INT_BINARY_CONST, 0, 0, 1, 2), I(TAIL_CALL_DIRECT, 0, 1, 0, 1), I(RETURN, 1)},
          3,
          1};
  for (auto [n, expected] : {std::pair{0, "= 7"}, std::pair{1, "! t.tvn:1:2: capture index 0 is out of range"}}) {
    Fn entry{{load(1, 0), I(MAKE_CLOSURE, 2, 1, 1, 1), load(3, n == 0 ? 1 : 2), I(CALL, 0, 2, 3, 1), I(RETURN, 0)},
             4};
    Module m = assemble({K(7), K(0), K(1)}, {entry, loop});
    EXPECT_EQ(runAllWays(m, {}, expected).text, expected);
  }
}

TEST(SelfTailCalls, ThreeArgumentsAreReadBeforeAnyIsWritten) {
  // f(a, b, c) counts c down and calls itself with (b, a, c - 1) straight
  // from registers 1 and 0, then with (b, b, c - 1) once c is 2: the swap
  // only works if every argument is read first, and one register may be
  // two arguments.
  Fn entry{{load(0, 2), load(1, 3), load(2, 4), I(CALL_DIRECT, 0, 0, 3, 1), I(RETURN, 0)}, 3};
  Fn loop{{load(4, 0), I(INT_COMPARE_JUMP_FALSE, 4, 2, 6, 9), I(INT_BINARY_CONST, 5, 2, 1, 1), load(4, 5),
           I(INT_BINARY_CONST, 4, 2, 5, 5), I(JUMP_FALSE, 4, 0, 0, 7), I(TAIL_CALL_DIRECT_3, 1, 1, 5, 1),
           I(MOVE, 3, 0), I(TAIL_CALL_DIRECT_3, 1, 0, 5, 1), I(MAKE_VECTOR, 0, 0, 0, 3), I(RETURN, 0)},
          6,
          3};
  Module m = assemble({K(0), K(1), KS("a"), KS("b"), K(5), K(2)}, {entry, loop});
  // (a b 5) -> (b a 4) -> (a b 3) -> (b a 2) -> (a a 1) -> (a a 0)
  EXPECT_EQ(runAllWays(m, {}, "rotation").text, "= [\"a\" \"a\" 0]");
  sweepBudgets(m, "rotation");
}

TEST(SelfTailCalls, ArgumentsFromAWindowAboveMoveDown) {
  // f(n, acc, s) calls itself with (n - 1, [acc s], s) from a window of
  // registers above its parameters (the unoptimised shape), just above them
  // or further up, after writing a String into another register; at n = 0
  // it answers [acc s (that register is nil)]. The vectors stay intact.
  for (uint8_t w : {3, 6}) {
    const uint8_t stale = w == 3 ? 6 : 4;
    Fn entry{{load(0, 3), I(MAKE_VECTOR, 1, 0, 0, 0), load(2, 4), I(CALL_DIRECT, 0, 0, 3, 1), I(RETURN, 0)}, 3};
    Fn loop{{load(3, 0), I(INT_COMPARE_JUMP_FALSE, 3, 0, 6, 8), I(INT_BINARY_CONST, w, 0, 1, 1),
             I(MAKE_VECTOR, static_cast<uint8_t>(w + 1), 1, 0, 2), I(MOVE, static_cast<uint8_t>(w + 2), 2),
             load(stale, 2), I(TAIL_CALL_DIRECT, w, 3, 0, 1), I(RETURN, 0), I(IS_NIL, 3, stale),
             I(MAKE_VECTOR, 0, 1, 0, 3), I(RETURN, 0)},
            9,
            3};
    Module m = assemble({K(0), K(1), KS("stale"), K(3), KS("s")}, {entry, loop});
    const std::string label = "window at r" + std::to_string(w);
    EXPECT_EQ(runAllWays(m, {}, label).text, "= [[[[[] \"s\"] \"s\"] \"s\"] \"s\" true]") << label;
    sweepBudgets(m, label);
  }
}

TEST(SelfTailCalls, ObjectsMoveDownFromAWindowOverScalarTemporaries) {
  // f(n, acc, s) calls itself with (n - 1, [acc s], s) from a window above
  // an Int temporary (and, further up, nil registers), so the registers
  // above the arguments hold only scalars at the call and the arguments
  // move down alone: the vector a callee made and the String passed through
  // replace the vector and the String that the parameters held. At n = 0 it
  // answers acc.
  for (uint8_t w : {4, 6}) {
    Fn entry{{load(0, 1), I(MAKE_VECTOR, 1, 0, 0, 0), load(2, 2), I(CALL_DIRECT, 0, 0, 3, 1), I(RETURN, 0)}, 3};
    Fn loop{{load(3, 0), I(INT_COMPARE_JUMP_FALSE, 3, 0, 6, 6), I(INT_BINARY_CONST, w, 0, 1, 3),
             I(CALL_DIRECT, static_cast<uint8_t>(w + 1), 1, 2, 2), I(MOVE, static_cast<uint8_t>(w + 2), 2),
             I(TAIL_CALL_DIRECT, w, 3, 0, 1), I(RETURN, 1)},
            9,
            3};
    Fn pair{{I(MAKE_VECTOR, 0, 0, 0, 2), I(RETURN, 0)}, 2, 2};
    Module m = assemble({K(0), K(3), KS("s"), K(1)}, {entry, loop, pair});
    const std::string label = "window at r" + std::to_string(w);
    ASSERT_TRUE(vm::Prepare(m).plans.functionTraits[1] & vm::kScalarSelfTails) << label;
    EXPECT_EQ(runAllWays(m, {}, label).text, "= [[[[] \"s\"] \"s\"] \"s\"]") << label;
    sweepBudgets(m, label);
  }
}

TEST(SelfTailCalls, ARegisterReadBeforeItIsWrittenIsClearedForTheNextPass) {
  // f(n) answers r1 at n = 0 and otherwise writes an Int into r1 and calls
  // itself with n - 1, its argument in place or from r3 above: the pass
  // after the call must find r1 nil, not the Int the previous pass left,
  // although only scalars were ever there.
  for (uint8_t window : {0, 3}) {
    Fn entry{{load(0, 1), I(CALL_DIRECT, 0, 0, 1, 1), I(RETURN, 0)}, 1};
    Fn loop{{load(2, 0), I(INT_COMPARE_JUMP_FALSE, 2, 0, 5, 4), I(MOVE, 2, 1), I(RETURN, 2), load(1, 2),
             I(INT_BINARY_CONST, window, 0, 1, 1), I(TAIL_CALL_DIRECT, window, 1, 0, 1)},
            4,
            1};
    Module m = assemble({K(0), K(1), K(5)}, {entry, loop});
    const std::string label = "stale, argument in r" + std::to_string(window);
    EXPECT_FALSE(vm::Prepare(m).plans.functionTraits[1] & vm::kScalarSelfTails) << label;
    EXPECT_EQ(runAllWays(m, {}, label).text, "= nil") << label;
    sweepBudgets(m, label);
  }
}

TEST(SelfTailCalls, ScalarsAboveTheArgumentsMayStayWhenWrittenFirst) {
  // Function 1 of each module takes n (and, for the three-argument forms,
  // two more) and calls itself; its registers above the parameters may keep
  // what the previous pass left only if every path writes them before
  // reading them and no object is left there at any self call.
  const std::vector<Constant> k = {K(0), K(1), KS("s"), KF(0.5), Constant::nil()};
  struct Case {
    const char* name;
    Fn fn;
    bool keeps;
  };
  const Case cases[] = {
      {"Int temporary", {{load(1, 0), I(INT_COMPARE_JUMP_FALSE, 1, 0, 5, 4), I(RETURN, 0),
                          I(RETURN, 0), I(INT_BINARY_CONST, 0, 0, 1, 1), I(TAIL_CALL_DIRECT, 0, 1, 0, 1)}, 2, 1},
       true},
      {"Float temporaries", {{I(INT_TO_FLOAT, 1, 0), load(2, 3), I(MULTIPLY_FLOAT, 1, 1, 2), I(LESS_FLOAT, 2, 2, 1),
                              I(JUMP_FALSE, 2, 0, 0, 6), I(RETURN, 0), I(INT_BINARY_CONST, 0, 0, 0, 1),
                              I(TAIL_CALL_DIRECT, 0, 1, 0, 1)}, 3, 1},
       true},
      {"String temporary", {{load(1, 2), I(INT_BINARY_CONST, 0, 0, 1, 1), I(TAIL_CALL_DIRECT, 0, 1, 0, 1)}, 2, 1},
       false},
      {"nil temporary", {{load(1, 4), I(INT_BINARY_CONST, 0, 0, 1, 1), I(TAIL_CALL_DIRECT, 0, 1, 0, 1)}, 2, 1}, true},
      {"String overwritten before the call", {{load(1, 2), load(1, 0), I(TAIL_CALL_DIRECT, 0, 1, 0, 1)}, 2, 1}, true},
      {"call result", {{I(CALL_DIRECT, 1, 0, 1, 0), I(TAIL_CALL_DIRECT, 0, 1, 0, 1)}, 2, 1}, false},
      {"read on one path", {{I(JUMP_FALSE, 0, 0, 0, 2), load(1, 0), I(MOVE, 0, 1), I(TAIL_CALL_DIRECT, 0, 1, 0, 1)}, 2, 1},
       false},
      {"another instruction", {{I(IS_NIL, 1, 0), I(TAIL_CALL_DIRECT, 0, 1, 0, 1)}, 2, 1}, false},
      {"no self call", {{load(1, 0), I(TAIL_CALL_DIRECT, 0, 1, 0, 0)}, 2, 1}, false},
      {"three arguments", {{load(3, 1), I(ADD_INT, 3, 3, 2), I(TAIL_CALL_DIRECT_3, 1, 0, 3, 1)}, 4, 3}, true},
      {"add-remainder self call", {{load(3, 1), I(ADD_INT, 3, 3, 2),
                                    I(INT_ADD_REMAINDER_TAIL_SELF_3, 3, 1, 0, PackIntAddRemainderTailSelf3(1, 3))},
                                   4, 3},
       true},
      {"parameter moved down from a window", {{load(1, 0), I(MOVE, 2, 0), I(TAIL_CALL_DIRECT, 2, 1, 0, 1)}, 3, 1},
       true},
      {"parameter copied beside the window", {{I(MOVE, 1, 0), I(MOVE, 2, 0), I(TAIL_CALL_DIRECT, 2, 1, 0, 1)}, 3, 1},
       false},
      {"arguments short of the parameters", {{load(1, 0), I(TAIL_CALL_DIRECT, 0, 1, 0, 1)}, 3, 2}, false},
      // An element read may leave an object until an operation that
      // accepts only Floats (or only Ints) has read it.
      {"element multiplied as a Float", {{I(VECTOR_GET, 1, 0, 0), I(MULTIPLY_FLOAT, 2, 1, 1),
                                          I(TAIL_CALL_DIRECT, 0, 1, 0, 1)}, 3, 1},
       true},
      {"element compared as an Int", {{I(VECTOR_GET, 1, 0, 0), I(LESS_INT, 2, 1, 1),
                                        I(TAIL_CALL_DIRECT, 0, 1, 0, 1)}, 3, 1},
       true},
      {"element compared by a jump", {{I(VECTOR_GET, 1, 0, 0), I(INT_COMPARE_JUMP_FALSE, 1, 0, 6, 2),
                                        I(TAIL_CALL_DIRECT, 0, 1, 0, 1)}, 2, 1},
       true},
      {"length above the arguments", {{I(LENGTH, 1, 0), I(TAIL_CALL_DIRECT, 0, 1, 0, 1)}, 2, 1}, true},
      {"element left as read", {{I(VECTOR_GET, 1, 0, 0), I(TAIL_CALL_DIRECT, 0, 1, 0, 1)}, 2, 1}, false},
      {"element checked on one path", {{I(VECTOR_GET, 1, 0, 0), I(JUMP_FALSE, 0, 0, 0, 3), I(ADD_FLOAT, 1, 1, 1),
                                         I(TAIL_CALL_DIRECT, 0, 1, 0, 1)}, 2, 1},
       false},
      {"element added as a Number", {{I(VECTOR_GET, 1, 0, 0), I(ADD_NUMBER, 2, 1, 1),
                                       I(TAIL_CALL_DIRECT, 0, 1, 0, 1)}, 3, 1},
       false},
  };
  for (const Case& c : cases) {
    Fn entry{{I(RETURN, 0)}, 1};
    Module m = vm::Prepare(assemble(k, {entry, c.fn}));
    ASSERT_EQ(m.plans.functionTraits.size(), 2u) << c.name;
    EXPECT_EQ((m.plans.functionTraits[1] & vm::kScalarSelfTails) != 0, c.keeps) << c.name;
  }
}

TEST(SelfTailCalls, FieldReadsAndConstantStringsAboveTheArguments) {
  // Function 1 takes n and a record and calls itself with both. A field
  // read leaves a scalar above the arguments only once unboxed to one; a
  // name constant left there is an immortal String once the module is
  // prepared (its constant registers hold it), and a counted one without
  // them; a record made above the arguments is an object.
  const std::vector<Constant> k = {K(0), K(1), KS("s"), KS("x"), KS("T")};
  const int32_t intTag = static_cast<int32_t>(value::DynamicTag::Int);
  const int32_t stringTag = static_cast<int32_t>(value::DynamicTag::String);
  enum Kept { kNone, kScalars, kConstants };
  struct Case {
    const char* name;
    std::vector<Instruction> body;  // before the self call
    Kept prepared;
  };
  const Case cases[] = {
      {"field unboxed to Int", {load(2, 3), I(RECORD_GET, 2, 1, 2), I(UNBOX_DYNAMIC, 2, 2, 0, intTag)}, kScalars},
      {"field left as read", {load(2, 3), I(RECORD_GET, 2, 1, 2)}, kNone},
      {"field unboxed to String", {load(2, 3), I(RECORD_GET, 2, 1, 2), I(UNBOX_DYNAMIC, 2, 2, 0, stringTag)}, kNone},
      {"name left beside the field", {load(2, 3), I(RECORD_GET, 3, 1, 2), I(UNBOX_DYNAMIC, 3, 3, 0, intTag)},
       kConstants},
      {"Int boxed", {load(2, 1), I(BOX_DYNAMIC, 3, 2, 0, intTag)}, kScalars},
      {"String constant boxed", {load(2, 2), I(BOX_DYNAMIC, 3, 2, 0, stringTag)}, kConstants},
      {"record made above", {load(2, 3), load(3, 1), I(MAKE_RECORD, 3, 2, 1, 4)}, kNone},
      {"record made into an argument", {load(2, 3), load(3, 1), I(MAKE_RECORD, 1, 2, 1, 4)}, kConstants},
      {"field read before it is written", {I(MOVE, 3, 2), load(2, 3), I(RECORD_GET, 2, 1, 2),
                                           I(UNBOX_DYNAMIC, 2, 2, 0, intTag)}, kNone},
  };
  for (const Case& c : cases) {
    std::vector<Instruction> code = c.body;
    code.push_back(I(TAIL_CALL_DIRECT, 0, 2, 0, 1));
    Fn entry{{I(RETURN, 0)}, 1};
    const Module plain = assemble(k, {entry, Fn{code, 4, 2}});
    const Module prepared = vm::Prepare(plain);
    ASSERT_EQ(prepared.plans.functionTraits.size(), 2u) << c.name;
    const uint16_t traits = prepared.plans.functionTraits[1];
    EXPECT_EQ((traits & vm::kScalarSelfTails) != 0, c.prepared == kScalars) << c.name;
    EXPECT_EQ((traits & vm::kConstantSelfTails) != 0, c.prepared == kConstants) << c.name;
    // Unprepared, a constant String is a counted object.
    const uint16_t unprepared = vm::functionTraits(plain, 1);
    EXPECT_EQ((unprepared & vm::kScalarSelfTails) != 0, c.prepared == kScalars) << c.name;
    EXPECT_FALSE(unprepared & vm::kConstantSelfTails) << c.name;
  }
}

}  // namespace
}  // namespace tavrine::bytecode::testing
