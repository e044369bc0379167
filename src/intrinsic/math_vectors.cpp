// Statistics and vector arithmetic over numeric Vectors.
#include <algorithm>
#include <cmath>

#include "intrinsic/math_numbers.h"
#include "support/checked_math.h"

namespace tavrine::intrinsic {

namespace {

NativeResult intOverflow() { return fail(std::string(kIntOverflow)); }

}  // namespace

// An all-Int Vector gives an Int and is computed exactly; one Float element switches to Float
// arithmetic. An empty Vector counts as all-Int, so its sum is Int 0 and its product Int 1.
NativeResult mathSumOrProduct(std::string_view name, Args args) {
  auto v = numericVector(args[0]);
  if (!v) return failWith({"math.", name, " expects one Vector of Numbers"});
  const bool sum = name == "sum";
  if (v->allInt) {
    int64_t acc = sum ? 0 : 1;
    for (const Value& e : v->list->items) {
      bool ok = sum ? checked::add(acc, e.asInt(), acc) : checked::multiply(acc, e.asInt(), acc);
      // The running value must fit at every step, so the product of 2^62, 4 and 0 fails although a
      // 0 follows.
      if (!ok) return intOverflow();
    }
    return Value::integer(acc);
  }
  double acc = sum ? 0.0 : 1.0;
  // Plain addition in order, unlike the compensated sum behind mean, so sum / n and mean may
  // differ in the last digits.
  for (double x : v->floats) acc = sum ? acc + x : acc * x;
  return floatResult(name, acc);
}

NativeResult mathStatistic(std::string_view name, Args args) {
  auto v = numericVector(args[0]);
  if (!v) return failWith({"math.", name, " expects one Vector of Numbers"});
  if (v->floats.empty()) return failWith({"math.", name, " requires a non-empty Vector"});
  std::vector<double>& xs = v->floats;
  const double n = static_cast<double>(xs.size());
  if (name == "median") {
    // Sorts the Float copy, which leaves the argument untouched. numericVector has kept out NaN,
    // which would break the ordering std::sort needs.
    std::sort(xs.begin(), xs.end());
    size_t m = xs.size() / 2;
    // Halves each middle value before adding, so that two huge ones cannot overflow. For 4, 1, 3,
    // 2, m is 2 and the result is 2 * 0.5 + 0.5 * 3 = 2.5.
    double median = xs.size() % 2 == 1 ? xs[m] : xs[m - 1] * 0.5 + 0.5 * xs[m];
    return floatResult(name, median);
  }
  const double mean = compensatedSum(xs) / n;
  if (name == "mean") return floatResult(name, mean);
  double squares = 0;
  for (double x : xs) squares += (x - mean) * (x - mean);
  // Population variance, dividing by n and not n - 1: for 1 and 3 the mean is 2, squares is 2 and
  // the result 1.
  const double variance = squares / n;
  if (name == "variance") return floatResult(name, variance);
  return floatResult(name, std::sqrt(variance));
}

// vector-add, vector-subtract, dot and distance.
NativeResult mathVectorPair(std::string_view name, Args args) {
  auto left = numericVector(args[0]);
  auto right = numericVector(args[1]);
  if (!left || !right || left->floats.size() != right->floats.size())
    return failWith({"math.", name, " expects equally sized numeric Vectors"});
  const size_t n = left->floats.size();
  // Both sides must be all Int for the exact path; a single Float on either side moves every
  // element to Float arithmetic.
  const bool ints = left->allInt && right->allInt;
  const auto& li = left->list->items;
  const auto& ri = right->list->items;

  if (name == "distance") {
    double h = 0;
    // Folding with hypot avoids squaring large differences, which could overflow. For (0, 0) and
    // (3, 4), h goes 0, 3, 5.
    for (size_t i = 0; i < n; ++i) h = std::hypot(h, left->floats[i] - right->floats[i]);
    return floatResult(name, h);
  }
  if (name == "dot") {
    if (ints) {
      int64_t acc = 0;
      for (size_t i = 0; i < n; ++i) {
        int64_t p;
        if (!checked::multiply(li[i].asInt(), ri[i].asInt(), p) || !checked::add(acc, p, acc))
          return intOverflow();
      }
      return Value::integer(acc);
    }
    // The products are collected first so that compensatedSum can add them with less rounding
    // loss.
    std::vector<double> products(n);
    for (size_t i = 0; i < n; ++i) products[i] = left->floats[i] * right->floats[i];
    return floatResult(name, compensatedSum(products));
  }

  // Every other name that gets this far subtracts.
  const bool add = name == "vector-add";
  std::vector<Value> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (ints) {
      int64_t r;
      bool ok = add ? checked::add(li[i].asInt(), ri[i].asInt(), r)
                    : checked::subtract(li[i].asInt(), ri[i].asInt(), r);
      if (!ok) return intOverflow();
      out.push_back(Value::integer(r));
    } else {
      double r = add ? left->floats[i] + right->floats[i] : left->floats[i] - right->floats[i];
      auto checkedValue = floatResult(name, r);
      if (!checkedValue) return checkedValue;
      out.push_back(*checkedValue);
    }
  }
  return value::makeList(std::move(out));
}

NativeResult mathVectorScale(std::string_view name, Args args) {
  auto v = numericVector(args[0]);
  const Value& scale = args[1];
  if (!v || !isNumber(scale)) return fail("math.vector-scale expects a numeric Vector and a Number");
  std::vector<Value> out;
  out.reserve(v->floats.size());
  if (v->allInt && scale.isInt()) {
    for (const Value& e : v->list->items) {
      int64_t r;
      if (!checked::multiply(e.asInt(), scale.asInt(), r)) return intOverflow();
      out.push_back(Value::integer(r));
    }
  } else {
    const double s = numberAsFloat(scale);
    for (double x : v->floats) {
      auto r = floatResult(name, x * s);
      if (!r) return r;
      out.push_back(*r);
    }
  }
  return value::makeList(std::move(out));
}

namespace {

// nullopt means not a numeric Vector, which stays distinct from the length 0 of an empty or
// all-zero one.
std::optional<double> hypotFold(const Value& v) {
  auto nv = numericVector(v);
  if (!nv) return std::nullopt;
  double m = 0;
  for (double x : nv->floats) m = std::hypot(m, x);
  return m;
}

}  // namespace

NativeResult mathMagnitude(std::string_view name, Args args) {
  auto m = hypotFold(args[0]);
  if (!m) return failWith({"math.", name, " expects one numeric Vector"});
  return floatResult(name, *m);
}

NativeResult mathNormalize(std::string_view name, Args args) {
  auto nv = numericVector(args[0]);
  if (!nv) return failWith({"math.", name, " expects one numeric Vector"});
  double m = 0;
  for (double x : nv->floats) m = std::hypot(m, x);
  // Refuses an empty Vector as well, whose m stays 0, and keeps the division below from being by
  // zero.
  if (m == 0) return fail("math.normalize requires a non-zero Vector");
  std::vector<Value> out;
  out.reserve(nv->floats.size());
  for (double x : nv->floats) out.push_back(Value::floating(x / m));
  return value::makeList(std::move(out));
}

}  // namespace tavrine::intrinsic
