// The keys seen in one keyed view sequence: Strings and Ints, compared by
// kind and value (the Int 1 and the String "1" are different keys). Open
// addressing over storage that a cleared set keeps for the next frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "value/value.h"

namespace tavrine::appvm {

class KeySet {
 public:
  // Room for `n` keys without growing.
  void reserve(size_t n);
  // False when the key was already in the set; the key must be a String
  // or an Int.
  bool insert(const value::Value& key);
  void clear();
  size_t size() const { return size_; }
  size_t capacity() const { return slots_.size(); }

 private:
  struct Slot {
    value::Value key;
    uint64_t hash = 0;
    bool used = false;
  };
  static uint64_t hashOf(const value::Value& key);
  static bool sameKey(const value::Value& a, const value::Value& b);
  void grow(size_t slots);

  std::vector<Slot> slots_;  // a power of two, at most half full
  size_t size_ = 0;
};

}  // namespace tavrine::appvm
