// Register stores for the hot paths of the loop. Value's assignments are
// out of line (a release may destroy); most stores overwrite a scalar or
// nil, which holds nothing to release, so they construct in place instead.
#pragma once

#include <memory>

#include "value/value.h"

namespace tavrine::bytecode::vm {

[[gnu::always_inline]] inline void copyInto(value::Value& d, const value::Value& s) {
  if (!d.isObject()) std::construct_at(&d, s);
  else d = s;
}

[[gnu::always_inline]] inline void moveInto(value::Value& d, value::Value&& s) {
  if (&d == &s) return;
  if (!d.isObject()) std::construct_at(&d, std::move(s));
  else d = std::move(s);
}

// Clears registers [from, to): only references need releasing.
[[gnu::always_inline]] inline void clearRegisters(value::Value* r, int from, int to) {
  for (int i = from; i < to; ++i)
    if (r[i].isObject()) r[i] = value::Value();
    else std::construct_at(&r[i]);
}

}  // namespace tavrine::bytecode::vm
