// The checked integer core shared by the plain Int instructions, the
// superinstructions and the prepared kernels, and the remainder magics that
// replace a hardware division by a constant divisor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "bytecode/module.h"
#include "support/checked_math.h"

namespace tavrine::bytecode::vm {

inline constexpr const char* kOverflow = checked::kOverflowText;
inline constexpr const char* kDivideByZero = checked::kDivideByZeroText;
inline constexpr const char* kNotFinite = checked::kNotFiniteText;

// Truncated remainder through a magic: one 128-bit multiply, one correction.
inline int64_t fastRemainderInt64(int64_t x, uint64_t m, uint64_t multiplier) {
  if (m == 1) return 0;
  auto reduce = [&](uint64_t a) {
    uint64_t q = static_cast<uint64_t>((static_cast<unsigned __int128>(a) * multiplier) >> 64);
    uint64_t r = a - m * q;
    if (r >= m) r -= m;
    return r;
  };
  if (x >= 0) {
    uint64_t a = static_cast<uint64_t>(x);
    if (a < m) return x;
    return static_cast<int64_t>(reduce(a));
  }
  uint64_t a = 0 - static_cast<uint64_t>(x);
  if (a < m) return x;
  return -static_cast<int64_t>(reduce(a));
}

// x remainder a non-zero divisor, through the magic of constant `index`
// when it matches.
inline int64_t preparedIntRemainder(const Module& m, int64_t index, int64_t x, int64_t d) {
  // Compared in bytes: the element count would cost a division by its size.
  const auto bytes = static_cast<size_t>(reinterpret_cast<const char*>(std::to_address(m.plans.intRemainders.end())) -
                                         reinterpret_cast<const char*>(m.plans.intRemainders.data()));
  if (index >= 0 && static_cast<size_t>(index) * sizeof(intRemainderMagic) < bytes) {
    const intRemainderMagic& magic = m.plans.intRemainders.data()[index];
    if (magic.valid && magic.divisor == d) {
      uint64_t mag = d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
      return fastRemainderInt64(x, mag, magic.multiplier);
    }
  }
  return checked::remainder(x, d);
}

// Operations 0 to 4 (add, subtract, multiply, divide, remainder); nullptr on
// success, else the message. `module` and `constant` select a magic.
// Truncated remainder of a non-zero divisor. A power-of-two divisor (a
// parity test, a bucket) masks: a 64-bit division waits tens of cycles.
inline int64_t truncatedRemainder(int64_t a, int64_t b) {
  if (b > 0 && (b & (b - 1)) == 0) {
    const int64_t r = a & (b - 1);
    return a < 0 && r != 0 ? r - b : r;
  }
  return checked::remainder(a, b);
}

inline const char* evaluateRawIntOperation(uint8_t op, int64_t a, int64_t b, int64_t& out,
                                           const Module* module = nullptr, int64_t constant = -1) {
  switch (op) {
    case 0: return checked::add(a, b, out) ? nullptr : kOverflow;
    case 1: return checked::subtract(a, b, out) ? nullptr : kOverflow;
    case 2: return checked::multiply(a, b, out) ? nullptr : kOverflow;
    case 3:
      if (b == 0) return kDivideByZero;
      return checked::divide(a, b, out) ? nullptr : kOverflow;
    case 4:
      if (b == 0) return kDivideByZero;
      out = module ? preparedIntRemainder(*module, constant, a, b) : truncatedRemainder(a, b);
      return nullptr;
    default: return "unknown integer return operation";
  }
}

// The magics of every constant (all-zero entries for unusable ones).
std::vector<intRemainderMagic> prepareIntRemainders(const std::vector<Constant>& constants);

}  // namespace tavrine::bytecode::vm
