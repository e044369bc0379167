// Exact 64-bit integer arithmetic: overflow is reported, never wrapped, and
// nothing traps (INT64_MIN % -1 is 0).
#pragma once

#include <cstdint>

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

}  // namespace tavrine::checked

namespace tavrine {
// The machine's name for exact multiplication; a product of -2^63 is fine.
inline bool checkedMultiplyInt64(int64_t a, int64_t b, int64_t& product) {
  return checked::multiply(a, b, product);
}
}  // namespace tavrine
