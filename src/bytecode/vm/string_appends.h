// In-place forms of CONCAT_STRING and STRINGIFY for runs without a view
// arena. Each reuses a string's buffer only when no other holder can see
// the change, and otherwise declines so that the plain instruction runs
// (and reports any error) unchanged.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bytecode/module.h"
#include "bytecode/vm/prepare.h"
#include "value/value.h"

namespace tavrine::bytecode::vm {

// Room for the decimal text of every Int, its sign included.
constexpr size_t kIntTextBytes = 20;

// The decimal text of `x`, written to `out`.
inline std::string_view intText(int64_t x, char (&out)[kIntTextBytes]) {
  auto [end, ec] = std::to_chars(out, out + kIntTextBytes, x);
  (void)ec;  // the room holds every Int
  return {out, static_cast<size_t>(end - out)};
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
