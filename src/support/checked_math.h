// Exact 64-bit integer arithmetic and the Number rules around it, the one
// statement of the language's Int and Float semantics that the evaluator,
// the machine's instructions and kernels and the compiler's folds all call:
// overflow is reported, never wrapped, division truncates, the remainder
// takes the dividend's sign, and nothing traps (INT64_MIN % -1 is 0); a
// Float result must be finite, a Float division by zero fails, and an Int
// and a Float compare by their exact values.
#pragma once

#include <cmath>
#include <cstdint>
#include <string_view>

namespace tavrine::checked {

inline bool add(int64_t a, int64_t b, int64_t& out) { return !__builtin_add_overflow(a, b, &out); }
inline bool subtract(int64_t a, int64_t b, int64_t& out) { return !__builtin_sub_overflow(a, b, &out); }
inline bool multiply(int64_t a, int64_t b, int64_t& out) { return !__builtin_mul_overflow(a, b, &out); }
// The quotient that overflows: MIN / -1.
inline bool quotientOverflows(int64_t a, int64_t b) { return a == INT64_MIN && b == -1; }
// Truncating division; false when b is 0 or the quotient overflows (MIN / -1).
inline bool divide(int64_t a, int64_t b, int64_t& out) {
  if (b == 0 || quotientOverflows(a, b)) return false;
  out = a / b;
  return true;
}
// Truncating remainder (sign of a); b must not be 0; MIN % -1 is 0.
inline int64_t remainder(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }
inline bool negate(int64_t a, int64_t& out) { return subtract(0, a, out); }

// The language's Int arithmetic, numbered as the bytecode numbers it.
enum class IntOperation : uint8_t { Add = 0, Subtract = 1, Multiply = 2, Divide = 3, Remainder = 4 };
enum class IntFault : uint8_t { None, Overflow, DivideByZero };

// The run-time messages, as C strings for the machine's error paths.
inline constexpr const char* kOverflowText = "Int arithmetic overflow";
inline constexpr const char* kDivideByZeroText = "cannot divide by zero";
inline constexpr const char* kNotFiniteText = "numeric result is not finite";
inline constexpr std::string_view kOverflowMessage = kOverflowText;
inline constexpr std::string_view kDivideByZeroMessage = kDivideByZeroText;
inline constexpr std::string_view kNotFiniteMessage = kNotFiniteText;

// `out` is set only when there is no fault.
inline IntFault apply(IntOperation op, int64_t a, int64_t b, int64_t& out) {
  switch (op) {
    case IntOperation::Add: return add(a, b, out) ? IntFault::None : IntFault::Overflow;
    case IntOperation::Subtract: return subtract(a, b, out) ? IntFault::None : IntFault::Overflow;
    case IntOperation::Multiply: return multiply(a, b, out) ? IntFault::None : IntFault::Overflow;
    case IntOperation::Divide:
      if (b == 0) return IntFault::DivideByZero;
      return divide(a, b, out) ? IntFault::None : IntFault::Overflow;
    case IntOperation::Remainder:
      if (b == 0) return IntFault::DivideByZero;
      out = remainder(a, b);
      return IntFault::None;
  }
  return IntFault::Overflow;
}

// The run-time error message of a fault; empty for none.
constexpr std::string_view faultMessage(IntFault fault) {
  switch (fault) {
    case IntFault::Overflow: return kOverflowMessage;
    case IntFault::DivideByZero: return kDivideByZeroMessage;
    case IntFault::None: break;
  }
  return {};
}

// The Int comparisons, numbered as the bytecode numbers them after the
// arithmetic: 5 equal, 6 less, 7 less or equal, 8 not equal.
inline bool compare(uint8_t code, int64_t a, int64_t b) {
  return code == 5 ? a == b : code == 6 ? a < b : code == 7 ? a <= b : a != b;
}
// Codes 5 to 7 only, for the compare-and-jump that has no not-equal.
inline bool compareOrdered(uint8_t code, int64_t a, int64_t b) {
  return code == 5 ? a == b : code == 6 ? a < b : a <= b;
}

// A Float result the language keeps: neither infinite nor NaN.
inline bool finite(double x) { return std::isfinite(x); }
// x - x is 0 for every finite x and NaN for an infinity or a NaN: one
// subtraction and a self-comparison, where a finiteness test masks the sign
// and compares with the largest double (an instruction more on every Float
// operation). The same answer as `finite`.
inline bool finiteByDifference(double x) {
  const double d = x - x;
  return d == d;
}

// The exact order of an Int against a Float: -1, 0 or 1, or unordered when
// the Float is NaN. No Int converts to a Float on the way (2^53 + 1 is
// greater than 2^53 as a Float).
struct IntFloatOrder {
  int order = 0;
  bool unordered = false;
};
inline IntFloatOrder orderIntFloat(int64_t i, double f) {
  constexpr double kTwo63 = 9223372036854775808.0;
  if (std::isnan(f)) return {0, true};
  if (f >= kTwo63) return {-1, false};
  if (f < -kTwo63) return {1, false};
  const auto t = static_cast<int64_t>(f);  // truncates toward zero; in range here
  if (i < t) return {-1, false};
  if (i > t) return {1, false};
  const double tf = static_cast<double>(t);
  if (f > tf) return {-1, false};
  if (f < tf) return {1, false};
  return {0, false};
}

}  // namespace tavrine::checked

namespace tavrine {
// The machine's name for exact multiplication; a product of -2^63 is fine.
inline bool checkedMultiplyInt64(int64_t a, int64_t b, int64_t& product) {
  return checked::multiply(a, b, product);
}
}  // namespace tavrine
