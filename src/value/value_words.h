// A value's two words, for the copies that move a value without counting
// a reference (a scalar, or an immortal object). They are read and written
// one word at a time, never as one 16-byte access: a register or slot is
// usually written word by word just before (a tag, then a payload), and a
// 16-byte load of words just stored that way cannot take them from the
// store buffer. It waits until they reach the cache, which puts a loop's
// values on a path through memory of some fifteen cycles each time they
// are moved (a self tail call's arguments: the machine's integer loop ran
// 16% faster for this alone). The empty asm keeps GCC from merging the two
// loads into one vector load.
#pragma once

#include <cstdint>
#include <cstring>

#include "value/value.h"

namespace tavrine::value {

struct ValueWords {
  uint64_t reference;
  uint64_t payload;
};

[[gnu::always_inline]] inline ValueWords wordsOf(const Value& v) {
  static_assert(sizeof(Value) == 2 * sizeof(uint64_t));
  ValueWords w;
  std::memcpy(&w.reference, &v, sizeof w.reference);
  std::memcpy(&w.payload, reinterpret_cast<const unsigned char*>(&v) + sizeof w.reference, sizeof w.payload);
  asm("" : "+r"(w.reference), "+r"(w.payload));
  return w;
}

// Writes the words over `d` as they are: `d` must hold nothing to release.
[[gnu::always_inline]] inline void storeWords(Value& d, ValueWords w) {
  std::memcpy(static_cast<void*>(&d), &w.reference, sizeof w.reference);
  std::memcpy(reinterpret_cast<unsigned char*>(&d) + sizeof w.reference, &w.payload, sizeof w.payload);
}

}  // namespace tavrine::value
