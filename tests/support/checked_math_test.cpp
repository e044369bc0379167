#include "support/checked_math.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavrine::checked {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

enum class Op { Add, Subtract, Multiply, Divide };

bool apply(Op op, int64_t a, int64_t b, int64_t& out) {
  switch (op) {
    case Op::Add: return add(a, b, out);
    case Op::Subtract: return subtract(a, b, out);
    case Op::Multiply: return multiply(a, b, out);
    case Op::Divide: return divide(a, b, out);
  }
  return false;
}

TEST(CheckedMath, OverflowEdges) {
  const struct {
    Op op;
    int64_t a, b;
    bool ok;
    int64_t result;
  } cases[] = {
      {Op::Add, kMax, 0, true, kMax},
      {Op::Add, kMax, 1, false, 0},
      {Op::Add, kMin, -1, false, 0},
      {Op::Add, kMin, kMax, true, -1},
      {Op::Subtract, kMin, 1, false, 0},
      {Op::Subtract, 0, kMin, false, 0},
      {Op::Subtract, -1, kMin, true, kMax},
      {Op::Multiply, -(int64_t(1) << 62), 2, true, kMin},
      {Op::Multiply, int64_t(1) << 62, 2, false, 0},
      {Op::Multiply, kMin, -1, false, 0},
      {Op::Multiply, kMin, 1, true, kMin},
      {Op::Multiply, 3037000500, 3037000500, false, 0},
      {Op::Multiply, 3037000499, 3037000499, true, 9223372030926249001},
      {Op::Divide, -7, 2, true, -3},
      {Op::Divide, 7, -2, true, -3},
      {Op::Divide, kMin, -1, false, 0},
      {Op::Divide, kMin, 1, true, kMin},
      {Op::Divide, 1, 0, false, 0},
  };
  for (const auto& c : cases) {
    int64_t out = 0;
    EXPECT_EQ(apply(c.op, c.a, c.b, out), c.ok) << int(c.op) << " " << c.a << " " << c.b;
    if (c.ok) {
      EXPECT_EQ(out, c.result) << int(c.op) << " " << c.a << " " << c.b;
    }
  }
  int64_t out = 0;
  EXPECT_TRUE(checkedMultiplyInt64(kMin / 2, 2, out));
  EXPECT_EQ(out, kMin);
}

TEST(CheckedMath, RemainderAndNegate) {
  EXPECT_EQ(remainder(kMin, -1), 0);
  EXPECT_EQ(remainder(-7, 2), -1);
  EXPECT_EQ(remainder(7, -2), 1);
  EXPECT_EQ(remainder(kMin, kMax), -1);
  int64_t out = 0;
  EXPECT_FALSE(negate(kMin, out));
  EXPECT_TRUE(negate(kMax, out));
  EXPECT_EQ(out, -kMax);
}

}  // namespace
}  // namespace tavrine::checked
