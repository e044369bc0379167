// In-place forms of CONCAT_STRING and STRINGIFY for runs without a view
// arena. Each reuses a string's buffer only when no other holder can see
// the change, and otherwise declines so that the plain instruction runs
// (and reports any error) unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "bytecode/module.h"
#include "bytecode/vm/prepare.h"
#include "value/value.h"

namespace tavrine::bytecode::vm {

// Room for the decimal text of every Int, its sign included.
constexpr size_t kIntTextBytes = 20;

// Bytes of the decimal text of `x`, its sign included.
inline size_t decimalLength(int64_t x) {
  uint64_t m = x < 0 ? 0 - static_cast<uint64_t>(x) : static_cast<uint64_t>(x);
  size_t n = x < 0 ? 2 : 1;
  for (; m >= 100; m /= 100) n += 2;
  return n + (m >= 10 ? 1 : 0);
}

// Writes the decimal text of `x` (`length` bytes, as decimalLength gives)
// to `out`, two digits a step from the end.
inline void writeDecimal(char* out, int64_t x, size_t length) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  uint64_t m = x < 0 ? 0 - static_cast<uint64_t>(x) : static_cast<uint64_t>(x);
  char* p = out + length;
  for (; m >= 100; m /= 100) {
    p -= 2;
    std::memcpy(p, &kPairs[2 * (m % 100)], 2);
  }
  if (m >= 10) {
    p -= 2;
    std::memcpy(p, &kPairs[2 * m], 2);
  } else {
    *--p = static_cast<char>('0' + m);
  }
  if (x < 0) *out = '-';
}

// The decimal text of `x`, written to `out`.
inline std::string_view intText(int64_t x, char (&out)[kIntTextBytes]) {
  const size_t n = decimalLength(x);
  writeDecimal(out, x, n);
  return {out, n};
}

// Whether window slot `k` is marked in a CONCAT_STRING's Int text slots.
inline bool intTextSlot(uint8_t slots, int32_t k) { return k < kIntTextSlots && (slots >> k & 1) != 0; }

// CONCAT_STRING whose first operand register is prepared as overwritten or
// dead afterwards: appends the other operands to that string when it owns
// its bytes and its only other holder is register A. A later slot marked
// in `intSlots` that holds an Int appends the Int's digits.
bool appendConcatInPlace(const Instruction& in, value::Value* r, uint8_t intSlots);

// STRINGIFY of an Int register (B), for runs without a view arena. With
// `inPlace`, when register A holds the only reference to a string owning
// its bytes, writes the digits into that string; otherwise makes a new one.
void stringifyInt(const Instruction& in, value::Value* r, bool inPlace);

}  // namespace tavrine::bytecode::vm
