// The last step of an integer loop written as a self tail call: the
// compiler's INT_ADD_REMAINDER_TAIL_SELF_3 (acc' = (x + y) mod k, then the
// call with two more arguments) in a function whose self tail calls leave
// scalars, by a constant whose remainder magic preparation made. The plain
// handler copies every argument through a temporary, counts what it
// overwrites, looks the magic up again and asks the function's traits
// whether to clear the frame; preparation already knows the answers, so
// this step is the arithmetic and three register writes.
//
// It declines, writing nothing, wherever the plain instruction has more to
// do or a message to give: an operand that is not an Int, an overflow, or
// an object among the arguments or in registers 0 to 2 (a count to move or
// release). The plain handler then runs the instruction as it always does.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "bytecode/module.h"
#include "bytecode/vm/int_ops.h"
#include "bytecode/vm/register_copies.h"
#include "support/checked_math.h"
#include "value/value.h"

namespace tavrine::bytecode::vm {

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
  if (first.isObject() || next.isObject() || holdsObject(r[0]) || holdsObject(r[1]) || holdsObject(r[2]))
      [[unlikely]]
    return false;
  const intRemainderMagic& magic = remainders[IntAddRemainderTailSelf3Constant(in.Imm)];
  const int64_t d = magic.divisor;
  const int64_t rem =
      fastRemainderInt64(sum, d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d), magic.multiplier);
  alignas(16) unsigned char held[2][sizeof(value::Value)];
  std::memcpy(held[0], &first, sizeof(value::Value));
  std::memcpy(held[1], &next, sizeof(value::Value));
  std::memcpy(static_cast<void*>(&r[0]), held[0], sizeof(value::Value));
  std::memcpy(static_cast<void*>(&r[1]), held[1], sizeof(value::Value));
  std::construct_at(&r[2], value::Value::integer(rem));
  return true;
}

}  // namespace tavrine::bytecode::vm
