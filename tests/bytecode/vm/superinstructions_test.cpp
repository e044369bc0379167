// The integer superinstructions, the remainder magics, and the differential
// harness: generated integer programs near overflow and budget edges run
// prepared and unprepared, with the fast paths on and off, and must agree on
// value, message, position and instruction count.
#include <gtest/gtest.h>

#include <limits>
#include <cstdio>
#include <random>

#include "bytecode/vm/assembler.h"
#include "bytecode/validate.h"
#include "bytecode/vm/int_ops.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/run.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;

constexpr int64_t kSuperMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kSuperMax = std::numeric_limits<int64_t>::max();

Instruction loadSuper(uint8_t r, int32_t k) { return I(LOAD_CONST, r, 0, 0, k); }

// r1 = x, r2 = y, then `op` into r0, then RETURN r0 (INT_RETURN returns itself).
Outcome runOp(int64_t x, int64_t y, Instruction op, bool prepared) {
  std::vector<Instruction> code = {loadSuper(1, 0), loadSuper(2, 1), op};
  if (op.Op != INT_RETURN) code.push_back(I(RETURN, 0));
  // Table rows name constants by index: 2 is 3, 3 is -1, 4 is 0 and 5 is 10. Of the four registers
  // r3 is never loaded, so rows use it as the operand that is not an Int.
  return run(assemble({K(x), K(y), K(3), K(-1), K(0), K(10), KF(1)}, {{code, 4}}), {}, prepared);
}

// In `op`, the operation number of INT_BINARY_CONST and INT_RETURN runs 0 add, 1 subtract, 2
// multiply, 3 divide, 4 remainder, 5 equal, 6 less, 7 less or equal, 8 not equal. INT_RETURN also
// has 9, remainder is zero, and 10, remainder is not zero. Its last field is a constant index, or
// -1 when the right operand is the register in the second field.
struct SuperCase {
  const char* name;
  int64_t x, y;
  Instruction op;
  const char* expected;
};

TEST(Superinstructions, Table) {
  // Division truncates toward zero and a remainder takes the sign of its left operand: -7 gives -2
  // and -1 by 3. The smallest Int by -1 is the case to keep apart: its quotient does not fit and
  // is an error, while its remainder is 0.
  std::vector<SuperCase> cases = {
      {"binary const remainder min by -1", kSuperMin, 0, I(INT_BINARY_CONST, 0, 1, 4, 3), "= 0"},
      {"binary const divide min by -1", kSuperMin, 0, I(INT_BINARY_CONST, 0, 1, 3, 3), "! t.tvn:3:1: Int arithmetic overflow"},
      {"binary const not-equal", 3, 0, I(INT_BINARY_CONST, 0, 1, 8, 2), "= false"},
      {"binary const type", 0, 0, I(INT_BINARY_CONST, 0, 3, 0, 2),
       "! t.tvn:3:1: integer constant operation left operand must be Int"},
      {"compare jump type", 0, 0, I(INT_COMPARE_JUMP_FALSE, 1, 3, 6, 0), "! t.tvn:3:1: integer comparison operands must be Int"},
      {"multiply remainder", 7, 8, I(INT_MULTIPLY_REMAINDER_CONST, 0, 1, 2, 2), "= 2"},
      {"multiply remainder overflow", kSuperMax, 2, I(INT_MULTIPLY_REMAINDER_CONST, 0, 1, 2, 2),
       "! t.tvn:3:1: Int arithmetic overflow"},
      {"add remainder negative", -7, 0, I(INT_ADD_REMAINDER_CONST, 0, 1, 2, 2), "= -1"},
      {"add remainder type", 1, 0, I(INT_ADD_REMAINDER_CONST, 0, 1, 3, 2),
       "! t.tvn:3:1: integer add-remainder operands must be Int"},
      {"remainder predicate zero constant", 4, 0, I(INT_REMAINDER_PREDICATE_CONST, 0, 1, 0, 4),
       "! t.tvn:3:1: cannot divide by zero"},
      {"remainder predicate nonzero", 4, 0, I(INT_REMAINDER_PREDICATE_CONST, 0, 1, 1, 2), "= true"},
      {"int return divide by zero constant", 4, 0, I(INT_RETURN, 1, 0, 3, 4), "! t.tvn:3:1: cannot divide by zero"},
      {"int return remainder", kSuperMax, 0, I(INT_RETURN, 1, 0, 4, 5), "= 7"},
      {"int return remainder of min", kSuperMin, 0, I(INT_RETURN, 1, 0, 4, 2), "= -2"},
      {"int return remainder zero", 9, 0, I(INT_RETURN, 1, 0, 9, 2), "= true"},
      {"int return register", 9, 4, I(INT_RETURN, 1, 2, 1, -1), "= 5"},
      {"int return right type", 9, 4, I(INT_RETURN, 1, 3, 1, -1), "! t.tvn:3:1: integer return right operand must be Int"},
      {"int return left type", 9, 4, I(INT_RETURN, 3, 2, 1, -1), "! t.tvn:3:1: integer return left operand must be Int"},
      {"int return remainder by -1", 7, 0, I(INT_RETURN, 1, 0, 4, 3), "= 0"},
      {"binary const equal", 3, 0, I(INT_BINARY_CONST, 0, 1, 5, 2), "= true"},
      {"binary const less", 2, 0, I(INT_BINARY_CONST, 0, 1, 6, 2), "= true"},
      {"binary const less-equal", 3, 0, I(INT_BINARY_CONST, 0, 1, 7, 2), "= true"},
      {"binary const subtract overflow", kSuperMin, 0, I(INT_BINARY_CONST, 0, 1, 1, 2), "! t.tvn:3:1: Int arithmetic overflow"},
      {"binary const multiply overflow", kSuperMax, 0, I(INT_BINARY_CONST, 0, 1, 2, 2), "! t.tvn:3:1: Int arithmetic overflow"},
      {"binary const divide by zero", 1, 0, I(INT_BINARY_CONST, 0, 1, 3, 4), "! t.tvn:3:1: cannot divide by zero"},
      {"binary const remainder by zero", 1, 0, I(INT_BINARY_CONST, 0, 1, 4, 4), "! t.tvn:3:1: cannot divide by zero"},
      {"binary const remainder negative", -7, 0, I(INT_BINARY_CONST, 0, 1, 4, 2), "= -1"},
      {"binary const add", 5, 0, I(INT_BINARY_CONST, 0, 1, 0, 2), "= 8"},
      {"binary const add overflow", kSuperMax, 0, I(INT_BINARY_CONST, 0, 1, 0, 2), "! t.tvn:3:1: Int arithmetic overflow"},
      {"binary const subtract", 5, 0, I(INT_BINARY_CONST, 0, 1, 1, 3), "= 6"},
      {"binary const divide truncates", -7, 0, I(INT_BINARY_CONST, 0, 1, 3, 2), "= -2"},
      {"binary const divide zero by zero", 0, 0, I(INT_BINARY_CONST, 0, 1, 3, 4), "! t.tvn:3:1: cannot divide by zero"},
      {"binary const remainder of min", kSuperMin, 0, I(INT_BINARY_CONST, 0, 1, 4, 2), "= -2"},
      {"binary const equal fails", 4, 0, I(INT_BINARY_CONST, 0, 1, 5, 2), "= false"},
      {"binary const less-equal fails", 4, 0, I(INT_BINARY_CONST, 0, 1, 7, 2), "= false"},
      {"binary const remainder type", 0, 0, I(INT_BINARY_CONST, 0, 3, 4, 2),
       "! t.tvn:3:1: integer constant operation left operand must be Int"},
      {"binary const compare type", 0, 0, I(INT_BINARY_CONST, 0, 3, 6, 2),
       "! t.tvn:3:1: integer constant operation left operand must be Int"},
      {"binary const remainder by negative", 7, 0, I(INT_BINARY_CONST, 0, 1, 4, 3), "= 0"},
      {"multiply remainder one register", 9, 0, I(INT_MULTIPLY_REMAINDER_CONST, 0, 1, 1, 5), "= 1"},
      {"multiply remainder type", 9, 0, I(INT_MULTIPLY_REMAINDER_CONST, 0, 3, 1, 5),
       "! t.tvn:3:1: integer multiply-remainder operands must be Int"},
      {"add remainder overflow", kSuperMax, 1, I(INT_ADD_REMAINDER_CONST, 0, 1, 2, 5), "! t.tvn:3:1: Int arithmetic overflow"},
      {"add remainder of max", kSuperMax, 0, I(INT_ADD_REMAINDER_CONST, 0, 1, 2, 5), "= 7"},
      {"remainder predicate zero mode", 9, 0, I(INT_REMAINDER_PREDICATE_CONST, 0, 1, 0, 2), "= true"},
      {"remainder predicate type", 9, 0, I(INT_REMAINDER_PREDICATE_CONST, 0, 3, 0, 4),
       "! t.tvn:3:1: integer remainder predicate operand must be Int"},
      {"int return remainder nonzero", 9, 0, I(INT_RETURN, 1, 0, 10, 2), "= false"},
      {"int return remainder zero by zero", 9, 0, I(INT_RETURN, 1, 0, 9, 4), "! t.tvn:3:1: cannot divide by zero"},
      {"int return equal constant", 3, 0, I(INT_RETURN, 1, 0, 5, 2), "= true"},
      {"int return not-equal register", 9, 4, I(INT_RETURN, 1, 2, 8, -1), "= true"},
      {"int return less-equal register", 4, 4, I(INT_RETURN, 1, 2, 7, -1), "= true"},
      {"int return multiply overflow", kSuperMax, 0, I(INT_RETURN, 1, 0, 2, 2), "! t.tvn:3:1: Int arithmetic overflow"},
      {"int return divide min by -1", kSuperMin, 0, I(INT_RETURN, 1, 0, 3, 3), "! t.tvn:3:1: Int arithmetic overflow"},
      {"int return remainder by register zero", 9, 0, I(INT_RETURN, 1, 2, 4, -1), "! t.tvn:3:1: cannot divide by zero"},
      // The type test comes before the arithmetic.
      {"int return type before zero", 9, 0, I(INT_RETURN, 3, 0, 4, 4),
       "! t.tvn:3:1: integer return left operand must be Int"},
  };
  for (const SuperCase& c : cases) {
    // Two loads and the operation; a RETURN after it unless it failed or returned itself.
    uint64_t count = c.expected[0] == '!' || c.op.Op == INT_RETURN ? 3 : 4;
    // A failing instruction is counted too, so an error in the third instruction gives 3, not 2.
    for (bool prepared : {false, true}) {
      Outcome o = runOp(c.x, c.y, c.op, prepared);
      EXPECT_EQ(o.text, c.expected) << c.name << (prepared ? " (prepared)" : "");
      EXPECT_EQ(o.count, count) << c.name << (prepared ? " (prepared)" : "");
    }
  }
}

TEST(Superinstructions, CompareJumpTakesEachRelationBothWays) {
  // r1 = x, r2 = y; INT_COMPARE_JUMP_FALSE r1 r2 goes on to answer 1 when
  // the relation holds and jumps to answer 0 when it does not. Each relation
  // at its edge, with the extremes, and with either operand not an Int.
  struct Case {
    int64_t x, y;
    uint8_t relation;
    const char* expected;
  };
  // Relations carry the numbers of the table above: 5 equal, 6 less, 7 less or equal. The pairs of
  // extremes catch a comparison made by subtracting, since the difference of the smallest and
  // largest Int does not fit.
  const Case cases[] = {
      {3, 3, 5, "= 1"},          {3, 4, 5, "= 0"},          {kSuperMin, kSuperMax, 5, "= 0"},
      {3, 4, 6, "= 1"},          {4, 4, 6, "= 0"},          {kSuperMax, kSuperMin, 6, "= 0"},
      {kSuperMin, kSuperMax, 6, "= 1"}, {4, 4, 7, "= 1"},   {5, 4, 7, "= 0"},
      {kSuperMin, kSuperMin, 7, "= 1"}, {-1, 0, 7, "= 1"},
  };
  for (const Case& c : cases) {
    // 0 leaves both operands Ints, 1 makes the left a Float and 2 the right.
    for (uint8_t notInt : {0, 1, 2}) {
      // Constant 2 is a Float: it replaces the left or the right operand.
      std::vector<Instruction> code = {I(LOAD_CONST, 1, 0, 0, notInt == 1 ? 2 : 0),
                                       I(LOAD_CONST, 2, 0, 0, notInt == 2 ? 2 : 1),
                                       I(INT_COMPARE_JUMP_FALSE, 1, 2, c.relation, 6),
                                       I(LOAD_CONST, 0, 0, 0, 3),
                                       I(RETURN, 0),
                                       I(RETURN, 0),
                                       I(LOAD_CONST, 0, 0, 0, 4),
                                       I(RETURN, 0)};
      // Index 6 is the jump target. Both ways run two loads, the comparison, one load and one
      // RETURN, so the count is 5 whichever answer comes out.
      Module m = assemble({K(c.x), K(c.y), KF(1), K(1), K(0)}, {{code, 3}});
      const std::string label = std::to_string(c.x) + " relation " + std::to_string(c.relation) + " with " +
                                std::to_string(c.y) + (notInt ? " (a Float operand)" : "");
      for (bool prepared : {false, true}) {
        Outcome o = run(m, {}, prepared);
        EXPECT_EQ(o.text, notInt ? "! t.tvn:3:1: integer comparison operands must be Int" : c.expected) << label;
        EXPECT_EQ(o.count, notInt ? 3u : 5u) << label;
      }
    }
  }
}

// The fields of the tail instruction: the first two are the registers added, the third is the
// source of the new first argument, and the packed value holds the divisor's constant index and
// the source of the new second argument. Here r0 and r1 trade places, so both must be read before
// either is written; copying one after the other would leave the same value in both.
TEST(Superinstructions, AddRemainderSelfTailSwapsArguments) {
  // f1(a, b, c): when c reaches 0 return [a b c]; else
  // f1(b, a, (a + c) rem 5) with C = 1 and the second register 0.
  Module m = assemble({K(1), K(2), K(3), K(5), K(0)},
                      {{{loadSuper(0, 0), loadSuper(1, 1), loadSuper(2, 2), I(CALL_DIRECT, 0, 0, 3, 1), I(RETURN, 0)}, 3},
                       {{loadSuper(4, 4), I(INT_COMPARE_JUMP_FALSE, 2, 4, 5, 4), I(MAKE_VECTOR, 3, 0, 0, 3), I(RETURN, 3),
                         I(MOVE, 5, 2), I(INT_ADD_REMAINDER_TAIL_SELF_3, 0, 5, 1, PackIntAddRemainderTailSelf3(3, 0))},
                        6, 3}});
  // (1,2,3) -> (2,1,4) -> (1,2,1) -> (2,1,2) -> (1,2,4) -> (2,1,0)
  for (bool prepared : {false, true}) EXPECT_EQ(run(m, {}, prepared).text, "= [2 1 0]");
}

TEST(Superinstructions, CompareJumpRefusesFloatsWithoutJumping) {
  // Either operand a Float: the error is at the comparison, nothing jumped.
  for (bool floatFirst : {true, false}) {
    // The Float and the Int are both 1. A comparison that converted its operands would find them
    // equal and go on to a RETURN, with no error and a count of 4.
    Module m = assemble({KF(1), K(1)}, {{{loadSuper(1, floatFirst ? 0 : 1), loadSuper(2, floatFirst ? 1 : 0),
                                          I(INT_COMPARE_JUMP_FALSE, 1, 2, 5, 4), I(RETURN, 1), I(RETURN, 2)},
                                         3}});
    for (bool prepared : {false, true}) {
      Outcome o = run(m, {}, prepared);
      EXPECT_EQ(o.text, "! t.tvn:3:1: integer comparison operands must be Int");
      EXPECT_EQ(o.count, 3u);
    }
  }
}

TEST(Superinstructions, AddRemainderSelfTailClearsTheOtherRegisters) {
  // f1(a, b, c): c == 0 gives whether r4 is nil; else r4 = 1 and
  // f1(a, b, (c + r4) rem 2). The second pass must find r4 cleared.
  Module m = assemble({K(0), K(1), K(2)},
                    {{{loadSuper(0, 0), loadSuper(1, 0), loadSuper(2, 1), I(CALL_DIRECT, 0, 0, 3, 1), I(RETURN, 0)}, 3},
                     {{loadSuper(3, 0), I(INT_COMPARE_JUMP_FALSE, 2, 3, 5, 4), I(IS_NIL, 0, 4), I(RETURN, 0), loadSuper(4, 1),
                       I(INT_ADD_REMAINDER_TAIL_SELF_3, 2, 4, 0, PackIntAddRemainderTailSelf3(2, 1))},
                      5, 3}});
  // Trace: c is 1, so r4 becomes 1 and the new c is (1 + 1) rem 2 = 0. On the second pass a
  // leftover 1 in r4 would make IS_NIL answer false.
  for (bool prepared : {false, true}) {
    Outcome cleared = run(m, {}, prepared);
    EXPECT_EQ(cleared.text, "= true");
    // Four instructions in the entry up to the call, four in each of the two passes, and the
    // entry's RETURN: 4 + 4 + 4 + 1 = 13.
    EXPECT_EQ(cleared.count, 13u);
  }
  // The callee adds r2, an Int, to r0, the string "x". In these positions the first number is the
  // instruction within its function and the second the function, both from 1, so the error belongs
  // at 1:2.
  Module refused = assemble({K(0), K(1), K(2), KS("x")},
                            {{{loadSuper(0, 3), loadSuper(1, 0), loadSuper(2, 1), I(CALL_DIRECT, 0, 0, 3, 1), I(RETURN, 0)}, 3},
                             {{I(INT_ADD_REMAINDER_TAIL_SELF_3, 2, 0, 1, PackIntAddRemainderTailSelf3(2, 0))}, 3, 3}});
  for (bool prepared : {false, true})
    EXPECT_EQ(run(refused, {}, prepared).text,
              "! t.tvn:1:2: integer add-remainder self-tail operands must be Int");
}

TEST(RemainderMagics, OnlyModulesWithRemainderSuperinstructionsGetThem) {
  // Only a division by a constant and a REMAINDER_INT, whose divisor is in a register: neither
  // calls for the table. The answer holds -7 / 2 = -3, the divisor 2 and -7 rem 2 = -1.
  Module divide = assemble({K(-7), K(2)}, {{{loadSuper(1, 0), I(INT_BINARY_CONST, 2, 1, 3, 1), loadSuper(3, 1),
                                             I(REMAINDER_INT, 4, 1, 3), I(MAKE_VECTOR, 0, 2, 0, 3), I(RETURN, 0)},
                                            5}});
  EXPECT_TRUE(vm::Prepare(divide).plans.intRemainders.empty());
  EXPECT_EQ(run(divide, {}, true).text, "= [-3 2 -1]");
  // The same instruction with operation 4, remainder, in place of 3, divide. That one change is
  // what makes Prepare build the table.
  divide.Functions[0].Code[1] = I(INT_BINARY_CONST, 2, 1, 4, 1);
  // One entry for each constant, not for each divisor in use, so an instruction can look up its
  // entry by constant index.
  EXPECT_EQ(vm::Prepare(divide).plans.intRemainders.size(), 2u);
  EXPECT_EQ(run(divide, {}, true).text, "= [-1 2 -1]");
}

TEST(RemainderMagics, AgreeWithTheHardwareRemainder) {
  // A fixed seed: a failure comes back with the same values on the next run.
  std::mt19937_64 rng(7);
  // Zero is left out, since a remainder by zero is an error of its own. The rest covers both
  // signs, both ends of the range and a divisor wider than 32 bits.
  std::vector<int64_t> divisors = {1, -1, 2, 3, -3, 7, 10, 1000, kSuperMax, kSuperMin, kSuperMin + 1, (int64_t{1} << 32) + 1};
  std::vector<int64_t> values = {0, 1, -1, kSuperMin, kSuperMax, kSuperMin + 1, 12345, -12345};
  for (int i = 0; i < 2000; ++i) values.push_back(static_cast<int64_t>(rng()));
  std::vector<Constant> constants;
  for (int64_t d : divisors) constants.push_back(K(d));
  // Entries come back in the order of the constants, so index k below names a divisor and its
  // multiplier alike.
  auto magics = vm::prepareIntRemainders(constants);
  for (size_t k = 0; k < divisors.size(); ++k) {
    // The fast form takes the divisor's magnitude, which is enough because the sign of a remainder
    // comes from the left operand: -7 rem -3 and -7 rem 3 are both -1. The subtraction is unsigned
    // because the smallest Int has no positive counterpart; this way it becomes 2^63.
    uint64_t m = divisors[k] < 0 ? 0 - static_cast<uint64_t>(divisors[k]) : static_cast<uint64_t>(divisors[k]);
    for (int64_t x : values)
      ASSERT_EQ(vm::fastRemainderInt64(x, m, magics[k].multiplier), checked::remainder(x, divisors[k]))
          << x << " rem " << divisors[k];
  }
}

TEST(RemainderMagics, MaskedPowerOfTwoRemaindersAgreeWithTheHardwareRemainder) {
  std::mt19937_64 rng(11);
  // Powers of two stand beside divisors that are not, and beside negative ones, so a test for a
  // power of two that accepts too much shows up as a wrong remainder.
  std::vector<int64_t> divisors = {1, 2, 4, 8, 1024, int64_t{1} << 62, 3, 6, -2, -4, kSuperMin, kSuperMax};
  // Negative values matter most here. The low bit of -3 alone is 1, but -3 rem 2 is -1; and -1024
  // rem 1024 must be 0, not -1024.
  std::vector<int64_t> values = {0, 1, -1, 2, -2, 3, -3, kSuperMin, kSuperMax, kSuperMin + 1, -1024, 1023};
  for (int i = 0; i < 2000; ++i) values.push_back(static_cast<int64_t>(rng()));
  for (int64_t d : divisors)
    for (int64_t x : values)
      ASSERT_EQ(vm::truncatedRemainder(x, d), checked::remainder(x, d)) << x << " rem " << d;
}

// A generated straight-line integer program over registers 1 to 4 with
// constants near the ends of the range, ending in a sum.
Module generated(std::mt19937_64& rng) {
  // The order matters: the remainder instructions below pick their divisor by index. The square of
  // 3037000499 still fits an Int and that of -3037000500 does not, so products land on both sides
  // of the limit.
  std::vector<int64_t> pool = {kSuperMax, kSuperMin, kSuperMax - 1, kSuperMin + 1, 0, 1, -1, 2, 3, -3, 1 << 20, 3037000499, -3037000500};
  std::vector<Constant> constants;
  for (int64_t v : pool) constants.push_back(K(v));
  std::vector<Instruction> code;
  // Registers 1 to 4 are all loaded before anything reads them, so no generated operand is nil.
  for (uint8_t r = 1; r <= 4; ++r) code.push_back(loadSuper(r, static_cast<int32_t>(rng() % pool.size())));
  const Opcode ops[] = {ADD_INT, SUBTRACT_INT, MULTIPLY_INT, DIVIDE_INT, REMAINDER_INT, ADD_NUMBER, MULTIPLY_NUMBER};
  int n = 3 + static_cast<int>(rng() % 10);
  for (int i = 0; i < n; ++i) {
    auto reg = [&] { return static_cast<uint8_t>(1 + rng() % 4); };
    switch (rng() % 5) {
      case 0:
        // Any operation from 0 to 8 with any constant, zero included. The comparisons leave a Bool
        // in a register, so later instructions can meet type errors as well as overflow and
        // division by zero.
        code.push_back(I(INT_BINARY_CONST, reg(), reg(), static_cast<uint8_t>(rng() % 9),
                         static_cast<int32_t>(rng() % pool.size())));
        break;
      case 1:
        // Indexes 7 to 12 are the divisors 2, 3, -3, 2^20 and the two large ones. Zero is at index
        // 4 and cannot be drawn, so the sum or product is what can fail here, not the divisor.
        code.push_back(I(INT_MULTIPLY_REMAINDER_CONST, reg(), reg(), reg(), static_cast<int32_t>(7 + rng() % 6)));
        break;
      case 2:
        code.push_back(I(INT_ADD_REMAINDER_CONST, reg(), reg(), reg(), static_cast<int32_t>(7 + rng() % 6)));
        break;
      // Reached for two of the five draws. Here a divisor comes from a register and may be zero.
      default: code.push_back(I(ops[rng() % 7], reg(), reg(), reg())); break;
    }
  }
  // The answer is the vector of r1 to r4, so a wrong value left in any of them shows.
  code.push_back(I(MAKE_VECTOR, 0, 1, 0, 4));
  code.push_back(I(RETURN, 0));
  return assemble(constants, {{code, 5}});
}

TEST(Differential, PreparedAndPlainAgreeOnGeneratedIntegerPrograms) {
  std::mt19937_64 rng(2026);
  int errors = 0;
  for (int i = 0; i < 400; ++i) {
    Module m = generated(rng);
    Outcome plain = run(m);
    Outcome prepared = run(m, {}, true);
    ASSERT_EQ(plain.text, prepared.text) << "program " << i;
    ASSERT_EQ(plain.count, prepared.count) << "program " << i;
    // Texts of failed runs begin with '!' and those of values with '='. The tally is checked after
    // the loop.
    errors += plain.text[0] == '!';
    // Every budget up to the full count fails at the same place both ways.
    uint64_t budget = 1 + rng() % (plain.count + 1);
    // One budget is drawn for each program, from 1 to one more than the full count. The cut can
    // therefore fall on any instruction, and budgets that are just enough or one to spare come up
    // too.
    Outcome cutPlain = run(m, Limits{budget, 0, std::nullopt});
    Outcome cutPrepared = run(m, Limits{budget, 0, std::nullopt}, true);
    ASSERT_EQ(cutPlain.text, cutPrepared.text) << "program " << i << " budget " << budget;
    ASSERT_EQ(cutPlain.count, cutPrepared.count);
  }
  // The generator reaches both outcomes often.
  EXPECT_GT(errors, 0);
  // With no errors, or nothing but errors, the comparison above would exercise only one kind of
  // outcome.
  EXPECT_LT(errors, 400);
}

TEST(Differential, FastPathsOnAndOffAgree) {
  // The direct closure call and in-place updates of owned collections
  // against the plain steps.
  std::vector<Module> programs;
  // The closure captures r1, which holds 4, and the call writes its result over the closure in r0.
  // The callee only hands back its capture.
  programs.push_back(assemble({K(9), K(4)}, {{{loadSuper(1, 1), I(MAKE_CLOSURE, 0, 1, 1, 1), I(CALL, 0, 0, 0, 0),
                                               I(RETURN, 0)}, 2},
                                              {{I(LOAD_CAPTURE, 0, 0, 0, 0), I(RETURN, 0)}, 1}}));
  // The first append finds the vector held by r2 alone. After the MOVE r3 holds it too, so the
  // second append must give r2 three elements and leave r3 with two. All the collections go into
  // the answer, where a change to a shared one would be seen.
  programs.push_back(assemble({K(1), KS("k")}, {{{loadSuper(1, 0), I(MAKE_VECTOR, 2, 1, 0, 1), I(VECTOR_APPEND, 2, 2, 1),
                                                   I(MOVE, 3, 2), I(VECTOR_APPEND, 2, 2, 1), I(VECTOR_REPLACE, 3, 3, 1, 1),
                                                   loadSuper(4, 1), I(MAKE_DICT, 5, 4, 0, 1), I(DICT_ASSOC, 5, 5, 4, 2),
                                                   I(MAKE_VECTOR, 0, 2, 0, 4), I(RETURN, 0)}, 6}}));
  // A callee that only returns a constant, called both ways.
  programs.push_back(assemble({K(6)}, {{{I(CALL_DIRECT, 1, 0, 0, 1), I(LOAD_FUNCTION, 2, 0, 0, 1),
                                         I(CALL, 3, 2, 0, 0), I(ADD_INT, 0, 1, 3), I(RETURN, 0)}, 4},
                                        {{loadSuper(2, 0), I(RETURN, 2)}, 3}}));
  // Ten MOVEs in a row: the batch stops at the limit like single steps.
  std::vector<Instruction> moves = {loadSuper(1, 0)};
  // The targets go round r2, r3 and r4, all copied from r1. With the load and the RETURN the
  // program is 12 instructions long.
  for (int i = 0; i < 10; ++i) moves.push_back(I(MOVE, static_cast<uint8_t>(2 + i % 3), 1));
  moves.push_back(I(RETURN, 4));
  programs.push_back(assemble({K(5)}, {{moves, 5}}));
  for (const Module& m : programs) {
    // For the row of MOVEs, budgets 2 to 8 run out inside the row, 11 stops before the RETURN and
    // 12 is exactly enough.
    for (uint64_t budget : {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12}) {
      // Both runs are prepared, so the fast paths are the only difference between them.
      Outcome on = run(m, Limits{budget, 0, std::nullopt}, true);
      Outcome off = run(m, withoutFastPaths(Limits{budget, 0, std::nullopt}), true);
      EXPECT_EQ(on.text, off.text) << budget;
      EXPECT_EQ(on.count, off.count) << budget;
    }
  }
}

}  // namespace
}  // namespace tavrine::bytecode::testing

namespace tavrine::bytecode::testing {
namespace {

// Random modules that pass validation must run to a value or an error, the
// same one prepared and unprepared, with fast paths off and in view runs,
// whatever their instructions.
TEST(Differential, RandomValidModulesRunAlikeEveryWay) {
  std::mt19937_64 rng(11);
  std::vector<Constant> constants = {K(0), K(1), K(-1), K(kSuperMax), K(kSuperMin), K(3), KF(0.5), KF(-2.0), KS(""), KS("a,b"),
                                     KS("héllo"), KB(true), KB(false), Constant::nil(), KS("x"), KS("[1,2]")};
  // The length is given because the text contains a zero byte, at which a plain C string would
  // end.
  constants.push_back(KS(std::string("T\0C", 3)));
  // An octal escape takes at most three digits, so \000 is a zero byte and the 1 after it is a
  // character of its own. Written as \01 it would become a single byte of value 1.
  static const char kProtocol[] = "m\0Int\0001";
  // The size less one drops the terminator the compiler adds and keeps the zero bytes inside.
  constants.push_back(KS(std::string(kProtocol, sizeof kProtocol - 1)));
  constants.push_back(KS("math.abs"));
  constants.push_back(KS("div"));
  int ran = 0;
  for (int i = 0; i < 60000; ++i) {
    std::vector<Fn> fns;
    for (int f = 0; f < 2; ++f) {
      Fn fn;
      fn.registers = 6;
      // Function 0 is the entry and takes nothing; function 1 takes one argument, so calls between
      // them can be valid.
      fn.parameters = f == 0 ? 0 : 1;
      int n = 2 + static_cast<int>(rng() % 12);
      for (int k = 0; k < n; ++k) {
        Instruction in;
        in.Op = static_cast<Opcode>(rng() % kOpcodeCount);
        // A and B stay within the six registers, and C is kept small. Purely random bytes would
        // mostly name registers that do not exist, and few modules would pass validation.
        in.A = static_cast<uint8_t>(rng() % 6);
        in.B = static_cast<uint8_t>(rng() % 6);
        in.C = static_cast<uint8_t>(rng() % 4);
        // The immediate means different things to different instructions, so it is drawn in three
        // ways: as a constant index, as a small number from 0 to 2, or as an instruction index
        // from -1 to n - 1.
        switch (rng() % 3) {
          case 0: in.Imm = static_cast<int32_t>(rng() % constants.size()); break;
          case 1: in.Imm = static_cast<int32_t>(rng() % 3); break;
          default: in.Imm = static_cast<int32_t>(rng() % (n + 1)) - 1; break;
        }
        fn.code.push_back(in);
      }
      // A closing RETURN, so that straight-line code does not run off the end of the function.
      fn.code.push_back(I(RETURN, static_cast<uint8_t>(rng() % 6)));
      fns.push_back(std::move(fn));
    }
    Module m = assemble(constants, std::move(fns));
    // Modules that fail validation are skipped, not counted as failures: the promise of equal
    // behaviour covers valid ones only.
    if (!Validate(m)) continue;
    ++ran;
    // Random jumps and calls can go round for ever. The budget of 5,000 instructions ends such
    // runs, and stopping there is an outcome on which all the ways must agree as well.
    Limits limits{5'000, 32, std::nullopt};
    Outcome plain = run(m, limits);
    Outcome prepared = run(m, limits, true);
    // The module number is enough to find a failure again, since the seed is fixed and the
    // generator draws the same modules up to it.
    ASSERT_EQ(plain.text, prepared.text) << "module " << i;
    ASSERT_EQ(plain.count, prepared.count) << "module " << i;
    // Prepared like the run before it, so a difference from that one points to the fast paths and
    // not to the preparation.
    Outcome slow = run(m, withoutFastPaths(limits), true);
    ASSERT_EQ(plain.text, slow.text) << "module " << i << " (fast paths off)";
    ASSERT_EQ(plain.count, slow.count) << "module " << i << " (fast paths off)";
    for (const Outcome& o : runRendering(m, true, 2, limits)) {
      ASSERT_EQ(plain.text, o.text) << "module " << i << " (view arena)";
      ASSERT_EQ(plain.count, o.count) << "module " << i << " (view arena)";
    }
  }
  // Guards against a test that passes because it ran next to nothing: a stricter validator or a
  // change to the draws above could leave too few valid modules among the 60,000.
  EXPECT_GT(ran, 1000);
}

}  // namespace
}  // namespace tavrine::bytecode::testing
