// Exact 64-bit integer arithmetic, the one statement of the language's Int
// semantics: overflow is reported, never wrapped, division truncates, the
// remainder takes the dividend's sign, and nothing traps (INT64_MIN % -1 is 0).
#pragma once

#include <cstdint>
#include <string_view>

namespace tavrine::checked {

inline bool add(int64_t a, int64_t b, int64_t& out) { return !__builtin_add_overflow(a, b, &out); }
inline bool subtract(int64_t a, int64_t b, int64_t& out) { return !__builtin_sub_overflow(a, b, &out); }
inline bool multiply(int64_t a, int64_t b, int64_t& out) { return !__builtin_mul_overflow(a, b, &out); }
// Truncating division; false when b is 0 or the quotient overflows (MIN / -1).
inline bool divide(int64_t a, int64_t b, int64_t& out) {
  if (b == 0 || (a == INT64_MIN && b == -1)) return false;
  out = a / b;
  return true;
}
// Truncating remainder (sign of a); b must not be 0; MIN % -1 is 0.
inline int64_t remainder(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }
inline bool negate(int64_t a, int64_t& out) { return subtract(0, a, out); }

// The language's Int arithmetic, numbered as the bytecode numbers it.
enum class IntOperation : uint8_t { Add = 0, Subtract = 1, Multiply = 2, Divide = 3, Remainder = 4 };
enum class IntFault : uint8_t { None, Overflow, DivideByZero };

inline constexpr std::string_view kOverflowMessage = "Int arithmetic overflow";
inline constexpr std::string_view kDivideByZeroMessage = "cannot divide by zero";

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

}  // namespace tavrine::checked

namespace tavrine {
// The machine's name for exact multiplication; a product of -2^63 is fine.
inline bool checkedMultiplyInt64(int64_t a, int64_t b, int64_t& product) {
  return checked::multiply(a, b, product);
}
}  // namespace tavrine
