/*
 * Checks 64-bit integer arithmetic at the edges of its range, where plain C++ operators would
 * overflow or trap. A table drives the general apply entry point, which returns a fault and writes
 * its result through an out parameter; the direct helpers for multiplication, remainder and
 * negation are then checked on their own.
 */
#include "support/checked_math.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavrine::checked {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

using Op = IntOperation;

TEST(CheckedMath, OverflowEdges) {
  const struct {
    Op op;
    int64_t a, b;
    IntFault fault;
    // Compared only when the fault is None; the zeros in the other rows are fillers.
    int64_t result;
  } cases[] = {
      {Op::Add, kMax, 0, IntFault::None, kMax},
      {Op::Add, kMax, 1, IntFault::Overflow, 0},
      {Op::Add, kMin, -1, IntFault::Overflow, 0},
      {Op::Add, kMin, kMax, IntFault::None, -1},
      {Op::Subtract, kMin, 1, IntFault::Overflow, 0},
      {Op::Subtract, 0, kMin, IntFault::Overflow, 0},
      {Op::Subtract, -1, kMin, IntFault::None, kMax},
      {Op::Multiply, -(int64_t(1) << 62), 2, IntFault::None, kMin},
      {Op::Multiply, int64_t(1) << 62, 2, IntFault::Overflow, 0},
      {Op::Multiply, kMin, -1, IntFault::Overflow, 0},
      {Op::Multiply, kMin, 1, IntFault::None, kMin},
      {Op::Multiply, 3037000500, 3037000500, IntFault::Overflow, 0},
      {Op::Multiply, 3037000499, 3037000499, IntFault::None, 9223372030926249001},
      {Op::Divide, -7, 2, IntFault::None, -3},
      {Op::Divide, 7, -2, IntFault::None, -3},
      {Op::Divide, kMin, -1, IntFault::Overflow, 0},
      {Op::Divide, kMin, 1, IntFault::None, kMin},
      {Op::Divide, 1, 0, IntFault::DivideByZero, 0},
      {Op::Divide, kMin, 0, IntFault::DivideByZero, 0},
      {Op::Remainder, -7, 2, IntFault::None, -1},
      {Op::Remainder, 7, -2, IntFault::None, 1},
      {Op::Remainder, kMin, -1, IntFault::None, 0},
      {Op::Remainder, kMin, kMax, IntFault::None, -1},
      {Op::Remainder, 5, 0, IntFault::DivideByZero, 0},
  };
  for (const auto& c : cases) {
    int64_t out = 0;
    EXPECT_EQ(apply(c.op, c.a, c.b, out), c.fault) << int(c.op) << " " << c.a << " " << c.b;
    if (c.fault == IntFault::None) {
      EXPECT_EQ(out, c.result) << int(c.op) << " " << c.a << " " << c.b;
    }
  }
  int64_t out = 0;
  // Here true means success: half of the minimum, doubled, lands exactly on the minimum and still
  // fits.
  EXPECT_TRUE(checkedMultiplyInt64(kMin / 2, 2, out));
  EXPECT_EQ(out, kMin);
}

TEST(CheckedMath, FaultMessages) {
  EXPECT_EQ(faultMessage(IntFault::Overflow), "Int arithmetic overflow");
  EXPECT_EQ(faultMessage(IntFault::DivideByZero), "cannot divide by zero");
  EXPECT_EQ(faultMessage(IntFault::None), "");
}

TEST(CheckedMath, RemainderAndNegate) {
  // The quotient of this pair does not fit in 64 bits, yet the remainder is a plain 0 and no
  // fault.
  EXPECT_EQ(remainder(kMin, -1), 0);
  // The remainder takes the sign of the dividend, as division truncates toward zero: -7 is -3 * 2
  // - 1.
  EXPECT_EQ(remainder(-7, 2), -1);
  EXPECT_EQ(remainder(7, -2), 1);
  EXPECT_EQ(remainder(kMin, kMax), -1);
  int64_t out = 0;
  // The minimum has no positive counterpart, since its magnitude is one more than the maximum.
  EXPECT_FALSE(negate(kMin, out));
  EXPECT_TRUE(negate(kMax, out));
  EXPECT_EQ(out, -kMax);
}

}  // namespace
}  // namespace tavrine::checked
