/*
 * Pins the results and error texts of the math natives, mostly as tables run through Execute.
 * Because the comparison keeps Int and Float apart, each expected value also fixes which of the
 * two a native returns. Int arithmetic that leaves the 64-bit range is an error and does not turn
 * into a Float, and Float results that are NaN or infinite are refused as not finite. The first
 * test calls compare directly.
 */
#include "intrinsic/math_numbers.h"

#include "native_cases.h"

namespace tavrine::intrinsic {
namespace {

using namespace testcases;

// Unlike the other messages here, this one does not name the native.
const std::string kOverflow = "Int arithmetic overflow";
// 2^53, above which a double can no longer hold every integer: 2^53 + 1 rounds back to this value.
const double k2p53 = 9007199254740992.0;

// Converting the Int to a double before comparing would break these rows. 9007199254740993 would
// become 2^53 and look equal, and kMax would round up to 2^63 and equal the Float beside it. kMin
// is exactly -2^63, so that tie is real.
TEST(MathOrder, CompareIsExact) {
  const struct {
    Value a, b;
    int order;
    bool comparable;
  } cases[] = {
      {I(1), F(1.0), 0, true},
      {I(9007199254740993), F(k2p53), 1, true},
      {F(k2p53), I(9007199254740993), -1, true},
      {I(kMax), F(9223372036854775808.0), -1, true},
      {I(kMin), F(-9223372036854775808.0), 0, true},
      {I(kMin), F(-1e300), 1, true},
      {I(-1), F(-0.5), -1, true},
      {I(0), F(-0.0), 0, true},
      {F(-0.0), F(0.0), 0, true},
      {F(kNaN), I(1), 0, false},
      {S("1"), I(1), 0, false},
      {B(true), B(true), 0, false},
  };
  for (const auto& c : cases) {
    Order o = compare(c.a, c.b);
    EXPECT_EQ(o.comparable, c.comparable) << testingValue(c.a) << " " << testingValue(c.b);
    // When the values are not comparable, the order in the table is only a filler.
    if (c.comparable) {
      EXPECT_EQ(o.order, c.order) << testingValue(c.a) << " " << testingValue(c.b);
    }
  }
}

// math.abs of kMin overflows because 2^63 is one more than kMax. math.sign gives an Int even for a
// Float. Where Int 3 meets Float 3.0, math.max returns the Float, and math.clamp returns the bound
// in its own form, so clamping 5 to at most 3.5 gives Float 3.5.
TEST(MathNatives, SignMagnitudeOrdering) {
  runCases({
      err("math.abs", {I(kMin)}, kOverflow),
      ok("math.abs", {F(-2.5)}, F(2.5)),
      ok("math.abs", {I(-7)}, I(7)),
      err("math.abs", {S("x")}, "math.abs expects one Number"),
      err("math.abs", {F(kNaN)}, "math.abs expects finite Number values"),
      ok("math.sign", {F(-0.0)}, I(0)),
      ok("math.sign", {I(-9)}, I(-1)),
      ok("math.sign", {F(0.1)}, I(1)),
      err("math.sign", {B(true)}, "math.sign expects one Number"),
      ok("math.max", {I(3), F(3.0)}, F(3.0)),
      ok("math.max", {I(2), I(5)}, I(5)),
      ok("math.min", {I(9007199254740993), F(k2p53)}, F(k2p53)),
      ok("math.min", {I(1), I(1)}, I(1)),
      err("math.min", {I(1), S("2")}, "math.min expects two Number values"),
      err("math.max", {F(kInf), I(2)}, "math.max expects finite Number values"),
      ok("math.clamp", {I(5), I(0), I(3)}, I(3)),
      ok("math.clamp", {I(5), I(0), F(3.5)}, F(3.5)),
      ok("math.clamp", {I(-5), I(0), I(3)}, I(0)),
      ok("math.clamp", {I(2), I(0), I(3)}, I(2)),
      err("math.clamp", {I(5), I(4), I(3)}, "math.clamp minimum must not exceed maximum"),
      err("math.clamp", {S("a"), I(0), I(3)}, "math.clamp expects Number values"),
      err("math.clamp", {I(1), S("a"), I(3)}, "math.clamp expects Number values"),
  });
}

// Magnitudes have to be taken without negating kMin as an Int: gcd(kMin, 6) is 2, but gcd(kMin, 0)
// would be 2^63 and overflows. kMax and kMax - 1 share no factor, so their lcm is the full product
// and overflows as well.
TEST(MathNatives, IntegerCombinatorics) {
  // 20! is the last factorial that fits. C(66, 33) fits too, but multiplying C(66, 32) by 34
  // before dividing by 33 would not, so intermediate products need care; C(67, 33) itself is too
  // large. For permutations of kMax with k = 0, a bound of n - k + 1 would already overflow.
  runCases({
      ok("math.gcd", {I(kMin), I(6)}, I(2)),
      err("math.gcd", {I(kMin), I(0)}, kOverflow),
      ok("math.gcd", {I(0), I(0)}, I(0)),
      ok("math.gcd", {I(-12), I(18)}, I(6)),
      ok("math.lcm", {I(4), I(6)}, I(12)),
      ok("math.lcm", {I(0), I(5)}, I(0)),
      ok("math.lcm", {I(-4), I(6)}, I(12)),
      err("math.lcm", {I(kMax), I(kMax - 1)}, kOverflow),
      err("math.lcm", {I(1), F(2.0)}, "math.lcm expects two Int values"),
      ok("math.factorial", {I(0)}, I(1)),
      ok("math.factorial", {I(20)}, I(2432902008176640000)),
      err("math.factorial", {I(21)}, kOverflow),
      err("math.factorial", {I(-1)}, "math.factorial expects non-negative Int values"),
      ok("math.permutations", {I(5), I(2)}, I(20)),
      ok("math.permutations", {I(5), I(0)}, I(1)),
      err("math.permutations", {I(5), I(6)}, "math.permutations requires 0 <= k <= n"),
      // The product's bounds themselves must not overflow at the top of the range.
      ok("math.permutations", {I(kMax), I(0)}, I(1)),
      ok("math.permutations", {I(kMax), I(1)}, I(kMax)),
      ok("math.combinations", {I(kMax), I(1)}, I(kMax)),
      ok("math.combinations", {I(66), I(33)}, I(7219428434016265740)),
      err("math.combinations", {I(67), I(33)}, kOverflow),
      ok("math.combinations", {I(67), I(2)}, I(2211)),
      ok("math.combinations", {I(1000000), I(1)}, I(1000000)),
      err("math.combinations", {I(5), I(7)}, "math.combinations requires 0 <= k <= n"),
      err("math.combinations", {I(5), F(1.0)}, "math.combinations requires 0 <= k <= n"),
      err("math.combinations", {F(5.0), I(1)}, "math.combinations expects non-negative Int values"),
  });
}

// Empty input gives Int 0 for the sum and Int 1 for the product, but has no mean. A NaN element
// gets the same message as a non-number.
TEST(MathNatives, Statistics) {
  // The variance divides by n: for 1 to 4 the squared deviations add up to 5, and 5 / 4 is 1.25.
  // For the eight values of the standard deviation they add up to 32 around a mean of 5, and the
  // root of 32 / 8 is 2.
  runCases({
      ok("math.sum", {Ints({})}, I(0)),
      ok("math.product", {Ints({})}, I(1)),
      ok("math.sum", {V({I(1), F(2.5)})}, F(3.5)),
      ok("math.product", {Ints({2, 3, 4})}, I(24)),
      err("math.sum", {Ints({kMax, 1})}, kOverflow),
      err("math.product", {Ints({kMax, 2})}, kOverflow),
      err("math.sum", {V({I(1), S("2")})}, "math.sum expects one Vector of Numbers"),
      err("math.sum", {V({I(1), F(kNaN)})}, "math.sum expects one Vector of Numbers"),
      err("math.sum", {I(3)}, "math.sum expects one Vector of Numbers"),
      err("math.sum", {V({F(1e308), F(1e308)})}, "math.sum result is not finite"),
      err("math.mean", {Ints({})}, "math.mean requires a non-empty Vector"),
      ok("math.mean", {Ints({1, 2})}, F(1.5)),
      ok("math.median", {Ints({1, 3, 2, 4})}, F(2.5)),
      ok("math.median", {Ints({5, 1, 3})}, F(3.0)),
      ok("math.variance", {Ints({1, 2, 3, 4})}, F(1.25)),
      ok("math.standard-deviation", {Ints({2, 4, 4, 4, 5, 5, 7, 9})}, F(2.0)),
      err("math.variance", {V({B(true)})}, "math.variance expects one Vector of Numbers"),
  });
  // The mean is compensated: a naive sum loses the small terms.
  std::vector<Value> xs{F(1e16)};
  // Doubles near 1e16 are 2 apart, so adding 1.0 to a plain running sum rounds back to 1e16 each
  // time.
  for (int i = 0; i < 10; ++i) xs.push_back(F(1.0));
  std::vector<Value> args{V(xs)};
  auto mean = Execute("math.mean", args);
  ASSERT_TRUE(mean);
  // Losing the ten ones would shift the mean by about 0.91. Doubles of this size are 0.125 apart
  // and EXPECT_DOUBLE_EQ allows four such steps, or 0.5, so the loss would be caught.
  EXPECT_DOUBLE_EQ(mean->asFloat(), (1e16 + 10) / 11);
}

// A single Float makes the whole result Float: adding [1, 2] and [0.5, 1] gives 1.5 and 3.0,
// although the second pair is Int plus Int. Empty Vectors have a dot product of Int 0 and a
// distance of 0.0, but cannot be normalized.
TEST(MathNatives, VectorArithmetic) {
  const std::string sized = " expects equally sized numeric Vectors";
  // Squaring 1e300 overflows a double, so math.magnitude cannot simply take the root of the summed
  // squares.
  runCases({
      ok("math.vector-add", {Ints({1, 2}), Ints({3, 4})}, Ints({4, 6})),
      ok("math.vector-add", {Ints({1, 2}), V({F(0.5), I(1)})}, V({F(1.5), F(3.0)})),
      ok("math.vector-subtract", {Ints({1, 2}), Ints({3, 4})}, Ints({-2, -2})),
      ok("math.vector-add", {Ints({}), Ints({})}, Ints({})),
      err("math.vector-add", {Ints({kMax}), Ints({1})}, kOverflow),
      err("math.vector-subtract", {Ints({1}), Ints({1, 2})}, "math.vector-subtract" + sized),
      err("math.vector-add", {V({F(1e308)}), V({F(1e308)})}, "math.vector-add result is not finite"),
      ok("math.dot", {Ints({}), Ints({})}, I(0)),
      ok("math.dot", {Ints({1, 2, 3}), Ints({4, 5, 6})}, I(32)),
      ok("math.dot", {V({F(0.5)}), Ints({4})}, F(2.0)),
      err("math.dot", {Ints({kMax}), Ints({2})}, kOverflow),
      err("math.dot", {Ints({1}), S("x")}, "math.dot" + sized),
      ok("math.distance", {Ints({0, 0}), Ints({3, 4})}, F(5.0)),
      ok("math.distance", {Ints({}), Ints({})}, F(0.0)),
      ok("math.vector-scale", {Ints({1, -2}), I(3)}, Ints({3, -6})),
      ok("math.vector-scale", {Ints({1, -2}), F(0.5)}, V({F(0.5), F(-1.0)})),
      err("math.vector-scale", {Ints({kMax}), I(2)}, kOverflow),
      err("math.vector-scale", {Ints({1}), F(kNaN)}, "math.vector-scale expects finite Number values"),
      err("math.vector-scale", {Ints({1}), S("2")}, "math.vector-scale expects a numeric Vector and a Number"),
      err("math.vector-scale", {V({F(1e308)}), I(10)}, "math.vector-scale result is not finite"),
      ok("math.magnitude", {Ints({3, 4})}, F(5.0)),
      ok("math.magnitude", {V({F(1e300), F(1e300)})}, F(std::hypot(1e300, 1e300))),
      err("math.magnitude", {I(3)}, "math.magnitude expects one numeric Vector"),
      ok("math.normalize", {Ints({3, 4})}, V({F(0.6), F(0.8)})),
      err("math.normalize", {Ints({0, 0})}, "math.normalize requires a non-zero Vector"),
      err("math.normalize", {Ints({})}, "math.normalize requires a non-zero Vector"),
      err("math.normalize", {V({S("a")})}, "math.normalize expects one numeric Vector"),
  });
}

// math.round sends halves away from zero, while math.round-even sends them to the even neighbour,
// so -2.5 gives -3 and -2. The rounding natives return Float even for an Int argument.
TEST(MathNatives, RoundingAndElementaryFunctions) {
  // Domain errors and poles share one message: the root of -1 is NaN and the log of 0 is infinite,
  // and neither is finite.
  runCases({
      ok("math.round", {F(-2.5)}, F(-3.0)),
      ok("math.round", {F(2.5)}, F(3.0)),
      ok("math.round-even", {F(-2.5)}, F(-2.0)),
      ok("math.round-even", {F(3.5)}, F(4.0)),
      ok("math.round-even", {F(2.4)}, F(2.0)),
      ok("math.floor", {I(7)}, F(7.0)),
      ok("math.floor", {F(-0.5)}, F(-1.0)),
      ok("math.ceil", {F(0.2)}, F(1.0)),
      ok("math.truncate", {F(-2.7)}, F(-2.0)),
      ok("math.sqrt", {I(9)}, F(3.0)),
      err("math.sqrt", {I(-1)}, "math.sqrt result is not finite"),
      err("math.log", {I(0)}, "math.log result is not finite"),
      ok("math.log2", {I(8)}, F(3.0)),
      ok("math.log10", {I(1000)}, F(3.0)),
      ok("math.exp", {I(0)}, F(1.0)),
      err("math.exp", {I(1000)}, "math.exp result is not finite"),
      err("math.asin", {I(2)}, "math.asin result is not finite"),
      ok("math.sin", {I(0)}, F(0.0)),
      ok("math.cos", {I(0)}, F(1.0)),
      err("math.tan", {S("x")}, "math.tan expects one Number"),
      ok("math.pow", {I(2), I(10)}, F(1024.0)),
      err("math.pow", {I(0), I(-1)}, "math.pow result is not finite"),
      err("math.pow", {I(-8), F(0.5)}, "math.pow result is not finite"),
      err("math.pow", {I(2), B(true)}, "math.pow expects two Number values"),
      ok("math.atan2", {I(0), I(1)}, F(0.0)),
      ok("math.hypot", {F(1e200), F(1e200)}, F(std::hypot(1e200, 1e200))),
      ok("math.approx?", {F(1.05), I(1), F(0.1)}, B(true)),
      ok("math.approx?", {I(1), I(2), F(0.5)}, B(false)),
      err("math.approx?", {I(1), I(2), I(-1)}, "math.approx? tolerance must not be negative"),
      err("math.approx?", {I(1), S("2"), I(1)}, "math.approx? expects three Number values"),
  });
}

// Unlike math.abs, these accept NaN and infinity as arguments, since telling them apart is their
// purpose.
TEST(MathNatives, Predicates) {
  runCases({
      ok("math.finite?", {F(kNaN)}, B(false)),
      ok("math.nan?", {F(kNaN)}, B(true)),
      ok("math.infinite?", {F(-kInf)}, B(true)),
      ok("math.finite?", {I(kMax)}, B(true)),
      ok("math.nan?", {I(0)}, B(false)),
      err("math.finite?", {S("x")}, "math.finite? expects one Number"),
  });
}

}  // namespace
}  // namespace tavrine::intrinsic
