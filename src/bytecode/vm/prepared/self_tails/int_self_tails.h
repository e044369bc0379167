// The last step of an integer loop written as a self tail call, in a
// function whose self tail calls leave scalars: the compiler's
// TAIL_CALL_DIRECT_3 of the function to itself, and its
// INT_ADD_REMAINDER_TAIL_SELF_3 (acc' = (x + y) rem k, then the call) by a
// constant whose remainder magic preparation made. The plain handlers copy
// every argument through a temporary, count what they overwrite, look the
// magic up again and ask the function's traits whether to clear the frame;
// preparation already knows those answers, so each step here is its
// arithmetic and three register writes.
//
// Each declines, writing nothing, wherever the plain instruction has more
// to do or a message to give: an operand that is not an Int, an overflow,
// or an object among the arguments or in registers 0 to 2 (a count to move
// or release). The plain handler then runs the instruction as it always
// does. The markers are below 8 and an object's address is a multiple of 8
// (so at least 8): one test of the references' union tells whether any is
// an object, where a test each cost twice the instructions.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "bytecode/module.h"
#include "bytecode/vm/int_ops.h"
#include "support/checked_math.h"
#include "value/value.h"
#include "value/value_words.h"

namespace tavrine::bytecode::vm {

static_assert(value::kLastMarker < 8 && alignof(value::Object) >= 8);

// The reference word of a value: a marker, or an object's address.
[[gnu::always_inline]] inline uintptr_t referenceBits(const value::Value& v) {
  uintptr_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// Registers 0 to 2 as the self tail call leaves them, or false.
[[gnu::always_inline]] inline bool addRemainderIntoSelfTail(value::Value* r, const Instruction& in,
                                                            const intRemainderMagic* remainders) {
  const value::Value& x = r[in.A];
  const value::Value& y = r[in.B];
  int64_t sum;
  if (!x.isInt() || !y.isInt() || !checked::add(x.asInt(), y.asInt(), sum)) [[unlikely]]
    return false;
  const uint8_t second = IntAddRemainderTailSelf3Second(in.Imm);
  const value::Value& first = r[in.C];
  const value::Value& next = r[second];
  // Both arguments are read before either register is written (one may
  // name the other's destination); scalars only, over scalars only.
  if ((referenceBits(first) | referenceBits(next) | referenceBits(r[0]) | referenceBits(r[1]) |
       referenceBits(r[2])) >= 8) [[unlikely]]
    return false;
  const intRemainderMagic& magic = remainders[IntAddRemainderTailSelf3Constant(in.Imm)];
  const int64_t d = magic.divisor;
  const int64_t rem =
      fastRemainderInt64(sum, d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d), magic.multiplier);
  const value::ValueWords held0 = value::wordsOf(first), held1 = value::wordsOf(next);
  value::storeWords(r[0], held0);
  value::storeWords(r[1], held1);
  std::construct_at(&r[2], value::Value::integer(rem));
  return true;
}

// TAIL_CALL_DIRECT_3 of the function to itself, where its self tail calls
// leave scalars: the three arguments into registers 0 to 2, all read
// before any is written (two may name one register), or false where one
// of them or of registers 0 to 2 is an object (the plain call counts it).
[[gnu::always_inline]] inline bool movesIntoSelfTail3(value::Value* r, const Instruction& in) {
  const value::Value& a = r[in.A];
  const value::Value& b = r[in.B];
  const value::Value& c = r[in.C];
  if ((referenceBits(a) | referenceBits(b) | referenceBits(c) | referenceBits(r[0]) | referenceBits(r[1]) |
       referenceBits(r[2])) >= 8) [[unlikely]]
    return false;
  const value::ValueWords held0 = value::wordsOf(a), held1 = value::wordsOf(b), held2 = value::wordsOf(c);
  value::storeWords(r[0], held0);
  value::storeWords(r[1], held1);
  value::storeWords(r[2], held2);
  return true;
}

}  // namespace tavrine::bytecode::vm
