// Number reading shared by the math natives: exact ordering of Ints and
// Floats, and numeric Vectors.
#pragma once

#include <cstdint>
#include <vector>

#include "intrinsic/native.h"
#include "support/checked_math.h"

namespace tavrine::intrinsic {

struct Order {
  int order;        // -1, 0 or 1
  bool comparable;  // false for a NaN or a non-Number
};

// Exact mathematical order of two Numbers.
Order compare(const Value& a, const Value& b);
// The order of Int i against Float f; not comparable only when f is NaN.
Order compareIntFloat(int64_t i, double f);

struct NumericVector {
  std::vector<double> floats;
  bool allInt = true;
  const value::List* list = nullptr;  // the Vector read
};
// A Vector whose every element is an Int or a finite Float.
std::optional<NumericVector> numericVector(const Value& v);

// "math." + name + " result is not finite" for NaN and infinities.
NativeResult floatResult(std::string_view name, double x);
inline constexpr std::string_view kIntOverflow = checked::kOverflowMessage;

// Compensated (Kahan) sum in order.
double compensatedSum(const std::vector<double>& xs);

// The vector and statistics natives (math_vectors.cpp).
NativeResult mathSumOrProduct(std::string_view name, Args args);
NativeResult mathStatistic(std::string_view name, Args args);
NativeResult mathVectorPair(std::string_view name, Args args);
NativeResult mathVectorScale(std::string_view name, Args args);
NativeResult mathMagnitude(std::string_view name, Args args);
NativeResult mathNormalize(std::string_view name, Args args);

}  // namespace tavrine::intrinsic
