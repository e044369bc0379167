/*
 * Orders Numbers exactly and reads Vectors into Floats for the math natives. compare settles pairs
 * of one kind itself and sends a mixed pair to compareIntFloat, so that no Int is rounded on the
 * way. numericVector converts and checks a Vector in one pass, and floatResult refuses a NaN or
 * infinite answer.
 */
#include "intrinsic/math_numbers.h"

#include <cmath>

namespace tavrine::intrinsic {

Order compareIntFloat(int64_t i, double f) {
  const checked::IntFloatOrder o = checked::orderIntFloat(i, f);
  return {o.order, !o.unordered};
}

Order compare(const Value& a, const Value& b) {
  if (a.isInt() && b.isInt()) {
    int64_t x = a.asInt(), y = b.asInt();
    return {x < y ? -1 : (x > y ? 1 : 0), true};
  }
  if (a.isFloat() && b.isFloat()) {
    double x = a.asFloat(), y = b.asFloat();
    if (std::isnan(x) || std::isnan(y)) return {0, false};
    return {x < y ? -1 : (x > y ? 1 : 0), true};
  }
  if (a.isInt() && b.isFloat()) return compareIntFloat(a.asInt(), b.asFloat());
  if (a.isFloat() && b.isInt()) {
    // The arguments are swapped to fit compareIntFloat, so the sign is turned back.
    Order o = compareIntFloat(b.asInt(), a.asFloat());
    return {-o.order, o.comparable};
  }
  return {0, false};
}

std::optional<NumericVector> numericVector(const Value& v) {
  const value::List* list = value::asList(v);
  if (!list) return std::nullopt;
  NumericVector out;
  // The pointer is borrowed, so the Vector must stay alive while it is used.
  out.list = list;
  out.floats.reserve(list->items.size());
  for (const Value& e : list->items) {
    if (e.isInt()) {
      out.floats.push_back(static_cast<double>(e.asInt()));
    } else if (e.isFloat() && std::isfinite(e.asFloat())) {
      out.floats.push_back(e.asFloat());
      out.allInt = false;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

NativeResult floatResult(std::string_view name, double x) {
  if (!std::isfinite(x)) return failWith({"math.", name, " result is not finite"});
  return Value::floating(x);
}

double compensatedSum(const std::vector<double>& xs) {
  double s = 0, c = 0;
  for (double x : xs) {
    double y = x - c;
    double t = s + y;
    // c is what t gained beyond y, and it is taken off the next x: adding 1 twice to 1e16 first
    // leaves 1e16 with c = -1, then adds 2.
    c = (t - s) - y;
    s = t;
  }
  return s;
}

}  // namespace tavrine::intrinsic
