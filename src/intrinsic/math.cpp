// The math natives: Number ordering, integer combinatorics, rounding and the
// elementary functions; the Vector ones live in math_vectors.cpp.
#include <array>
#include <cmath>

#include "intrinsic/math_numbers.h"
#include "support/checked_math.h"

namespace tavrine::intrinsic {

namespace {

using Impl = NativeResult (*)(std::string_view name, Args args);

NativeResult intOverflow() { return fail(std::string(kIntOverflow)); }

// Every math native but the three predicates refuses a NaN or infinite
// Float argument before anything else.
NativeResult guarded(std::string_view name, Args args, Impl impl) {
  // Only the arguments themselves are tested. A Vector passes through and numericVector checks its
  // elements later, and a non-Number passes so that impl can refuse it in its own words.
  for (const Value& v : args)
    if (v.isFloat() && !std::isfinite(v.asFloat()))
      return failWith({"math.", name, " expects finite Number values"});
  return impl(name, args);
}

NativeResult absImpl(std::string_view, Args a) {
  if (a[0].isInt()) {
    const int64_t x = a[0].asInt();
    int64_t negated;
    if (!checked::negate(x, negated)) return intOverflow();  // only -2^63
    return Value::integer(x < 0 ? negated : x);
  }
  if (a[0].isFloat()) return Value::floating(std::fabs(a[0].asFloat()));
  return fail("math.abs expects one Number");
}

// Gives an Int for either kind of Number, so -2.5 becomes -1, and both 0.0 and -0.0 become 0.
NativeResult signImpl(std::string_view, Args a) {
  if (!isNumber(a[0])) return fail("math.sign expects one Number");
  if (a[0].isInt()) return Value::integer(a[0].asInt() > 0 ? 1 : (a[0].asInt() < 0 ? -1 : 0));
  double x = a[0].asFloat();
  return Value::integer(x > 0 ? 1 : (x < 0 ? -1 : 0));
}

// Makes the result type independent of which argument wins: one Float among them makes the answer
// a Float. So max of 3 and 2.5 picks the Int 3 and returns 3.0.
Value asTaken(const Value& v, bool allInt) {
  return allInt ? v : Value::floating(numberAsFloat(v));
}

NativeResult minMaxImpl(std::string_view name, Args a) {
  Order o = compare(a[0], a[1]);
  if (!o.comparable) return failWith({"math.", name, " expects two Number values"});
  // Both tests are strict, so on a tie the left argument is returned.
  const bool takeRight = name == "min" ? o.order > 0 : o.order < 0;
  return asTaken(takeRight ? a[1] : a[0], a[0].isInt() && a[1].isInt());
}

// Orders with compare instead of converting to Float, so large Ints keep their exact order against
// Floats. Clamping Int 5 to 1..3 gives 3; clamping Int 2 to 1..3.0 keeps the 2 but returns 2.0, as
// one bound is a Float.
NativeResult clampImpl(std::string_view, Args a) {
  const Value &value = a[0], &minimum = a[1], &maximum = a[2];
  Order bounds = compare(minimum, maximum);
  if (!bounds.comparable) return fail("math.clamp expects Number values");
  if (bounds.order > 0) return fail("math.clamp minimum must not exceed maximum");
  Order low = compare(value, minimum);
  if (!low.comparable) return fail("math.clamp expects Number values");
  const Value* result = low.order < 0 ? &minimum : &value;
  if (compare(*result, maximum).order > 0) result = &maximum;
  return asTaken(*result, value.isInt() && minimum.isInt() && maximum.isInt());
}

// Subtracting in unsigned arithmetic wraps instead of overflowing, so -2^63 gives 2^63, which no
// int64_t can hold.
uint64_t magnitude(int64_t x) { return x < 0 ? 0 - static_cast<uint64_t>(x) : static_cast<uint64_t>(x); }

// Euclid's algorithm: 12 and 18 go to (18, 12), (12, 6), (6, 0) and give 6. If one argument is
// zero the other is returned, and two zeros give 0.
uint64_t gcdUnsigned(uint64_t a, uint64_t b) {
  while (b != 0) {
    uint64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

constexpr uint64_t kIntMax = static_cast<uint64_t>(INT64_MAX);

NativeResult gcdLcmImpl(std::string_view name, Args a) {
  if (!a[0].isInt() || !a[1].isInt()) return failWith({"math.", name, " expects two Int values"});
  const uint64_t x = magnitude(a[0].asInt()), y = magnitude(a[1].asInt());
  if (name == "gcd") {
    uint64_t g = gcdUnsigned(x, y);
    // Only 2^63 can exceed the limit, for example from -2^63 and 0.
    if (g > kIntMax) return intOverflow();
    return Value::integer(static_cast<int64_t>(g));
  }
  // Must come before the divisions below: the gcd of two zeros is 0 and would be a divisor, and so
  // would y.
  if (x == 0 || y == 0) return Value::integer(0);
  const uint64_t q = x / gcdUnsigned(x, y);
  // Tests q * y against the limit by dividing, before the product can wrap. For 4 and 6, q is 4 /
  // 2 = 2 and the result 2 * 6 = 12.
  if (kIntMax / y < q) return intOverflow();
  return Value::integer(static_cast<int64_t>(q * y));
}

// Shared by factorial, permutations and combinations, told apart by name. Factorial takes one
// argument and has to return before a[1] is read.
NativeResult countingImpl(std::string_view name, Args a) {
  if (!a[0].isInt() || a[0].asInt() < 0)
    return failWith({"math.", name, " expects non-negative Int values"});
  const int64_t count = a[0].asInt();
  if (name == "factorial") {
    int64_t r = 1;
    // Ends early for a huge count, since 21! no longer fits and multiply reports it. Counts 0 and
    // 1 skip the loop and give 1.
    for (int64_t i = 2; i <= count; ++i)
      if (!checked::multiply(r, i, r)) return intOverflow();
    return Value::integer(r);
  }
  if (!a[1].isInt() || a[1].asInt() < 0 || a[1].asInt() > count)
    return failWith({"math.", name, " requires 0 <= k <= n"});
  const int64_t chosen = a[1].asInt();
  if (name == "permutations") {
    // Counts down from count: the ascending bounds would overflow at 2^63 - 1.
    int64_t r = 1;
    for (int64_t step = 0; step < chosen; ++step)
      if (!checked::multiply(r, count - step, r)) return intOverflow();
    return Value::integer(r);
  }
  // Each step divides out what it can first, so r stays the binomial
  // coefficient C(count - k + i, i) and overflows only when that does.
  const int64_t k = std::min(chosen, count - chosen);
  int64_t r = 1;
  // For n = 5 and k = 2, i = 1 gives r = 4; at i = 2 the factor is 5 and d is 2, so r drops to 2
  // and then becomes 2 * 5 = 10.
  for (int64_t i = 1; i <= k; ++i) {
    int64_t n = count - k + i;
    int64_t g = static_cast<int64_t>(gcdUnsigned(static_cast<uint64_t>(n), static_cast<uint64_t>(i)));
    n /= g;
    int64_t d = i / g;
    int64_t h = static_cast<int64_t>(gcdUnsigned(static_cast<uint64_t>(r), static_cast<uint64_t>(d)));
    // Here h equals d: r * n is divisible by i, and the reduced n shares no factor with d, so d
    // must divide r. Nothing is left to divide out later.
    r /= h;
    if (INT64_MAX / r < n) return intOverflow();
    r *= n;
  }
  return Value::integer(r);
}

// Compares as Floats, so Ints above 2^53 may be rounded first: 2^53 and 2^53 + 1 count as equal
// even at tolerance 0.
NativeResult approxImpl(std::string_view, Args a) {
  if (!isNumber(a[0]) || !isNumber(a[1]) || !isNumber(a[2]))
    return fail("math.approx? expects three Number values");
  const double tolerance = numberAsFloat(a[2]);
  if (tolerance < 0) return fail("math.approx? tolerance must not be negative");
  return Value::boolean(std::fabs(numberAsFloat(a[0]) - numberAsFloat(a[1])) <= tolerance);
}

// std::round takes halves away from zero, so an exact half is redone by rounding x / 2 and
// doubling: 2.5 gives 2 * round(1.25) = 2, and 3.5 gives 2 * round(1.75) = 4.
double roundHalfEven(double x) {
  double r = std::round(x);
  if (std::fabs(x - std::trunc(x)) == 0.5) r = 2.0 * std::round(x / 2.0);
  return r;
}

// F is a template argument, so each instance is a plain function that fits Impl. The result is a
// Float even for an Int argument, and floatResult turns a NaN or infinity, as from sqrt of -1 or
// log of 0, into a failure.
template <double (*F)(double)>
NativeResult unary(std::string_view name, Args a) {
  if (!isNumber(a[0])) return failWith({"math.", name, " expects one Number"});
  return floatResult(name, F(numberAsFloat(a[0])));
}

template <double (*F)(double, double)>
NativeResult binary(std::string_view name, Args a) {
  if (!isNumber(a[0]) || !isNumber(a[1])) return failWith({"math.", name, " expects two Number values"});
  return floatResult(name, F(numberAsFloat(a[0]), numberAsFloat(a[1])));
}

// Function pointers to the C library's overload set need a fixed signature.
double floorOf(double x) { return std::floor(x); }
double ceilOf(double x) { return std::ceil(x); }
double roundOf(double x) { return std::round(x); }
double truncOf(double x) { return std::trunc(x); }
double sqrtOf(double x) { return std::sqrt(x); }
double expOf(double x) { return std::exp(x); }
double logOf(double x) { return std::log(x); }
double log2Of(double x) { return std::log2(x); }
double log10Of(double x) { return std::log10(x); }
double sinOf(double x) { return std::sin(x); }
double cosOf(double x) { return std::cos(x); }
double tanOf(double x) { return std::tan(x); }
double asinOf(double x) { return std::asin(x); }
double acosOf(double x) { return std::acos(x); }
double atanOf(double x) { return std::atan(x); }
double powOf(double x, double y) { return std::pow(x, y); }
double atan2Of(double y, double x) { return std::atan2(y, x); }
double hypotOf(double x, double y) { return std::hypot(x, y); }

enum class Predicate { Finite, NaN, Infinite };

// Runs without guarded, since NaN and infinities are what it has to see. An Int is answered
// without conversion.
template <Predicate P>
NativeResult predicate(std::string_view name, Args a) {
  if (!isNumber(a[0])) return failWith({"math.", name, " expects one Number"});
  if (a[0].isInt()) return Value::boolean(P == Predicate::Finite);
  double x = a[0].asFloat();
  switch (P) {
    case Predicate::Finite: return Value::boolean(std::isfinite(x));
    case Predicate::NaN: return Value::boolean(std::isnan(x));
    case Predicate::Infinite: return Value::boolean(std::isinf(x));
  }
  return Value::boolean(false);
}

// The lambdas capture nothing, so they convert to NativeRunner. UNARY also stores F itself as
// unaryFloat; a caller using that pointer bypasses guarded and floatResult and must make both
// checks itself.
#define GUARDED(NAME, IMPL) {NAME, [](Args a) { return guarded(NAME, a, IMPL); }}
#define UNGUARDED(NAME, IMPL) {NAME, [](Args a) { return IMPL(NAME, a); }}
#define UNARY(NAME, F) {NAME, [](Args a) { return guarded(NAME, a, unary<F>); }, F}

// In the table's byte order.
const std::array<NativeFunction, 46> kMath{{
    GUARDED("abs", absImpl),
    UNARY("acos", acosOf),
    GUARDED("approx?", approxImpl),
    UNARY("asin", asinOf),
    UNARY("atan", atanOf),
    GUARDED("atan2", binary<atan2Of>),
    UNARY("ceil", ceilOf),
    GUARDED("clamp", clampImpl),
    GUARDED("combinations", countingImpl),
    UNARY("cos", cosOf),
    GUARDED("distance", mathVectorPair),
    GUARDED("dot", mathVectorPair),
    UNARY("exp", expOf),
    GUARDED("factorial", countingImpl),
    UNGUARDED("finite?", predicate<Predicate::Finite>),
    UNARY("floor", floorOf),
    GUARDED("gcd", gcdLcmImpl),
    GUARDED("hypot", binary<hypotOf>),
    UNGUARDED("infinite?", predicate<Predicate::Infinite>),
    GUARDED("lcm", gcdLcmImpl),
    UNARY("log", logOf),
    UNARY("log10", log10Of),
    UNARY("log2", log2Of),
    GUARDED("magnitude", mathMagnitude),
    GUARDED("max", minMaxImpl),
    GUARDED("mean", mathStatistic),
    GUARDED("median", mathStatistic),
    GUARDED("min", minMaxImpl),
    UNGUARDED("nan?", predicate<Predicate::NaN>),
    GUARDED("normalize", mathNormalize),
    GUARDED("permutations", countingImpl),
    GUARDED("pow", binary<powOf>),
    GUARDED("product", mathSumOrProduct),
    UNARY("round", roundOf),
    UNARY("round-even", roundHalfEven),
    GUARDED("sign", signImpl),
    UNARY("sin", sinOf),
    UNARY("sqrt", sqrtOf),
    GUARDED("standard-deviation", mathStatistic),
    GUARDED("sum", mathSumOrProduct),
    UNARY("tan", tanOf),
    UNARY("truncate", truncOf),
    GUARDED("variance", mathStatistic),
    GUARDED("vector-add", mathVectorPair),
    GUARDED("vector-scale", mathVectorScale),
    GUARDED("vector-subtract", mathVectorPair),
}};

#undef GUARDED
#undef UNGUARDED
#undef UNARY

}  // namespace

std::span<const NativeFunction> mathFunctions() { return kMath; }

}  // namespace tavrine::intrinsic
