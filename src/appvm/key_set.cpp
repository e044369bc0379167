/*
 * Stores keys by linear probing from the low bits of their hash. The table never gets more than
 * half full, so a probe for a new key meets a free slot and ends. Growing re-inserts the old keys
 * through insert, which cannot grow again there because the new table is at least twice as large.
 */
#include "appvm/key_set.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <utility>

#include "value/plain.h"

namespace tavrine::appvm {

uint64_t KeySet::hashOf(const value::Value& key) {
  if (const value::String* s = value::asString(key))
    return std::hash<std::string_view>{}(s->text()) * 2 + 1;
  uint64_t x = key.payload();  // the Int; the low bit tells Ints from Strings
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return x * 2;
}

bool KeySet::sameKey(const value::Value& a, const value::Value& b) {
  const value::String* sa = value::asString(a);
  const value::String* sb = value::asString(b);
  if (sa || sb) return sa && sb && sa->text() == sb->text();
  return a.isInt() && b.isInt() && a.asInt() == b.asInt();
}

void KeySet::reserve(size_t n) {
  size_t want = std::bit_ceil(std::max<size_t>(8, n * 2));
  if (want > slots_.size()) grow(want);
}

void KeySet::grow(size_t slots) {
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots));
  size_ = 0;
  for (Slot& s : old)
    if (s.used) insert(s.key);
}

bool KeySet::insert(const value::Value& key) {
  // Checked before the lookup, so even a duplicate can grow the table: with 4 keys in 8 slots, 5 *
  // 2 exceeds 8 and 16 slots are made.
  if ((size_ + 1) * 2 > slots_.size()) grow(std::max<size_t>(8, slots_.size() * 2));
  uint64_t h = hashOf(key);
  size_t mask = slots_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (!s.used) {
      s.key = key;
      s.hash = h;
      s.used = true;
      ++size_;
      return true;
    }
    if (s.hash == h && sameKey(s.key, key)) return false;
  }
}

void KeySet::clear() {
  if (size_ == 0) return;
  for (Slot& s : slots_) {
    s.key = value::Value();
    s.used = false;
  }
  size_ = 0;
}

}  // namespace tavrine::appvm
