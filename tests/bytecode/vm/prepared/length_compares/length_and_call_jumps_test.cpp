// The prepared forms that run a jump with the instruction before it: a
// LENGTH and the INT_COMPARE_JUMP_FALSE on it, a two-argument CALL and the
// JUMP_FALSE on its answer. Every program gives the same value or error
// and instruction count plain, prepared and with the fast paths off, at
// every budget (one that runs out between the two steps included),
// whether the form runs or declines. Beside them, the Int vector append
// that these loops feed, within its capacity and growing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bytecode/vm/assembler.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/prepared_code.h"
#include "bytecode/vm/run_all_ways.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;
using vm::PreparedOpcode;

const std::vector<Constant> kJumpConstants = {K(0), K(1), K(5), K(6), K(7), KS("text"), KF(3.5), K(4)};
namespace jumpk {
enum : int32_t { Zero, One, Five, Six, Seven, Text, Float, Four };
}

Instruction jumpLoad(uint8_t r, int32_t k) { return I(LOAD_CONST, r, 0, 0, k); }

bool jumpFormAt(const Module& m, size_t function, size_t at, PreparedOpcode op) {
  return function < m.plans.preparedCode.size() && at < m.plans.preparedCode[function].size() &&
         m.plans.preparedCode[function][at].Op == vm::preparedOp(op);
}

TEST(LengthCompareJumps, EveryRelationOnEitherSide) {
  // f(v, i, acc) counts the i in 0..5 for which `length v <rel> i` (or
  // `i <rel> length v`) holds, the LENGTH at 0 and its compare at 1.
  struct Case {
    const char* name;
    uint8_t relation;  // INT_COMPARE_JUMP_FALSE's C
    bool lengthFirst;
    int32_t collection;  // what v is made of: three Ints or the String
    int32_t start;       // i's first value
    PreparedOpcode form;
    const char* answer;
  };
  const Case cases[] = {
      {"length = i", 5, true, jumpk::Seven, jumpk::Zero, PreparedOpcode::LengthEqualJumpFalse, "= 1"},
      {"i = length", 5, false, jumpk::Seven, jumpk::Zero, PreparedOpcode::LengthEqualJumpFalse, "= 1"},
      {"length < i", 6, true, jumpk::Seven, jumpk::Zero, PreparedOpcode::LengthLessJumpFalse, "= 2"},
      {"i < length", 6, false, jumpk::Seven, jumpk::Zero, PreparedOpcode::LengthGreaterJumpFalse, "= 3"},
      {"length <= i", 7, true, jumpk::Seven, jumpk::Zero, PreparedOpcode::LengthLessEqualJumpFalse, "= 3"},
      {"i <= length", 7, false, jumpk::Seven, jumpk::Zero, PreparedOpcode::LengthGreaterEqualJumpFalse, "= 4"},
      // A String's length ("text": 4) is the plain instruction's; the compare still runs.
      {"a String's length", 6, false, jumpk::Text, jumpk::Zero, PreparedOpcode::LengthGreaterJumpFalse, "= 4"},
      // The other operand a Float: the compare's own message.
      {"a Float compared", 6, true, jumpk::Seven, jumpk::Float, PreparedOpcode::LengthLessJumpFalse,
       "! t.tvn:2:2: integer comparison operands must be Int"},
  };
  for (const Case& c : cases) {
    const uint8_t a = c.lengthFirst ? 3 : 1, b = c.lengthFirst ? 1 : 3;
    Fn loop{{I(LENGTH, 3, 0), I(INT_COMPARE_JUMP_FALSE, a, b, c.relation, 3), I(INT_BINARY_CONST, 2, 2, 0, jumpk::One),
             I(INT_BINARY_CONST, 1, 1, 0, jumpk::One), jumpLoad(4, jumpk::Six), I(LESS_INT, 5, 1, 4),
             I(JUMP_FALSE, 5, 0, 0, 8), I(JUMP, 0, 0, 0, 0), I(RETURN, 2)},
            6, 3};
    std::vector<Instruction> entry = {jumpLoad(4, c.collection), jumpLoad(5, jumpk::Seven), jumpLoad(6, jumpk::Seven)};
    if (c.collection == jumpk::Text) entry.push_back(I(MOVE, 0, 4));
    else entry.push_back(I(MAKE_VECTOR, 0, 4, 0, 3));
    entry.insert(entry.end(), {jumpLoad(1, c.start), jumpLoad(2, jumpk::Zero), I(CALL_DIRECT, 0, 0, 3, 1), I(RETURN, 0)});
    Module m = assemble(kJumpConstants, {Fn{entry, 7}, loop});
    EXPECT_TRUE(jumpFormAt(vm::Prepare(m), 1, 0, c.form)) << c.name;
    EXPECT_EQ(runAllWays(m, {}, c.name).text, c.answer) << c.name;
    sweepBudgets(m, c.name);
  }
}

TEST(LengthCompareJumps, ShapesLeftPlain) {
  // A compare of another register, or no compare after the LENGTH.
  const std::vector<std::vector<Instruction>> shapes = {
      {I(LENGTH, 3, 0), I(INT_COMPARE_JUMP_FALSE, 1, 2, 6, 0), I(RETURN, 3)},
      {I(LENGTH, 3, 0), I(LESS_INT, 4, 3, 1), I(JUMP_FALSE, 4, 0, 0, 0), I(RETURN, 3)},
  };
  for (const auto& code : shapes) {
    Module m = vm::Prepare(assemble(kJumpConstants, {Fn{code, 6, 3}}));
    for (uint8_t op = static_cast<uint8_t>(PreparedOpcode::LengthEqualJumpFalse);
         op <= static_cast<uint8_t>(PreparedOpcode::LengthGreaterEqualJumpFalse); ++op)
      EXPECT_FALSE(jumpFormAt(m, 0, 0, static_cast<PreparedOpcode>(op)));
  }
}

TEST(CallJumps, OrderingCallbacksAndOthers) {
  // f(cmp, a, b, n) adds 1 to a for each of n passes in which cmp(a, b)
  // holds; the CALL at 2 and its JUMP_FALSE at 3. a starts at 0, b is 4
  // (or 3.5), n is 7: a stops at b under <, one past it under <=.
  struct Case {
    const char* name;
    std::vector<Instruction> callee;
    uint16_t registers;
    int32_t b;
    const char* answer;
  };
  const Case cases[] = {
      {"less", {I(LESS_NUMBER, 0, 0, 1), I(RETURN, 0)}, 2, jumpk::Four, "= 4"},
      {"less, swapped", {I(LESS_NUMBER, 0, 1, 0), I(RETURN, 0)}, 2, jumpk::Four, "= 0"},
      {"less or equal", {I(LESS_EQUAL_NUMBER, 0, 0, 1), I(RETURN, 0)}, 2, jumpk::Four, "= 5"},
      {"equal", {I(EQUAL_NUMBER, 0, 0, 1), I(RETURN, 0)}, 2, jumpk::Four, "= 0"},
      // A Float argument: the plain call runs the comparison.
      {"less, a Float", {I(LESS_NUMBER, 0, 0, 1), I(RETURN, 0)}, 2, jumpk::Float, "= 4"},
      // Not a comparison's shape: a frame of its own.
      {"a longer body", {I(LESS_NUMBER, 2, 0, 1), I(MOVE, 0, 2), I(RETURN, 0)}, 3, jumpk::Four, "= 4"},
      // An answer that is not a Bool: JUMP_FALSE's own message.
      {"an Int answer", {I(ADD_INT, 0, 0, 1), I(RETURN, 0)}, 2, jumpk::Four, "! t.tvn:4:2: r4 is not Bool"},
  };
  for (const Case& c : cases) {
    Fn loop{{I(MOVE, 5, 1), I(MOVE, 6, 2), I(CALL, 4, 0, 5, 2), I(JUMP_FALSE, 4, 0, 0, 5),
             I(INT_BINARY_CONST, 1, 1, 0, jumpk::One), I(INT_BINARY_CONST, 3, 3, 1, jumpk::One), jumpLoad(7, jumpk::Zero),
             I(LESS_INT, 4, 7, 3), I(JUMP_FALSE, 4, 0, 0, 10), I(JUMP, 0, 0, 0, 0), I(RETURN, 1)},
            8, 4};
    Fn entry{{I(LOAD_FUNCTION, 0, 0, 0, 2), jumpLoad(1, jumpk::Zero), jumpLoad(2, c.b), jumpLoad(3, jumpk::Seven),
              I(CALL_DIRECT, 0, 0, 4, 1), I(RETURN, 0)},
             4};
    Module m = assemble(kJumpConstants, {entry, loop, Fn{c.callee, c.registers, 2}});
    EXPECT_TRUE(jumpFormAt(vm::Prepare(m), 1, 2, PreparedOpcode::CallJumpFalse)) << c.name;
    EXPECT_EQ(runAllWays(m, {}, c.name).text, c.answer) << c.name;
    sweepBudgets(m, c.name);
  }
}

TEST(IntVectorAppends, GrowingPastCapacityWhileAnEarlierVersionIsHeld) {
  // v gets 0 to 19 appended in place, each append within capacity or
  // growing it; the version after 4 is held from then on (so the next
  // append copies) and must not change: [v, held].
  const std::vector<Constant> k = {K(0), K(1), K(4), K(20)};
  Fn loop{{I(VECTOR_APPEND, 0, 0, 1), jumpLoad(2, 2), I(INT_COMPARE_JUMP_FALSE, 1, 2, 5, 4), I(MOVE, 3, 0),
           I(INT_BINARY_CONST, 1, 1, 0, 1), jumpLoad(4, 3), I(LESS_INT, 5, 1, 4), I(JUMP_FALSE, 5, 0, 0, 9),
           I(JUMP, 0, 0, 0, 0), I(MOVE, 6, 0), I(MOVE, 7, 3), I(MAKE_VECTOR, 6, 6, 0, 2), I(RETURN, 6)},
          8, 2};
  Fn entry{{I(MAKE_VECTOR, 0, 0, 0, 0), jumpLoad(1, 0), I(CALL_DIRECT, 0, 0, 2, 1), I(RETURN, 0)}, 2};
  Module m = assemble(k, {entry, loop});
  EXPECT_EQ(runAllWays(m, {}, "appends").text,
            "= [[0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19] [0 1 2 3 4]]");
  sweepBudgets(m, "appends");
}

}  // namespace
}  // namespace tavrine::bytecode::testing
