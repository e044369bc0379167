// A memo bounded by a count of entries and a budget of bytes, the oldest
// entry going first once either is passed. Every cache of the language
// service is one of these: what each keeps differs, the bookkeeping does
// not.
//
// Kept in key order by `Compare`; with a `Hash`, hashed instead, `Compare`
// then saying which keys are equal. A Compare (and Hash) that is
// transparent lets find take a view of a key, so a look-up copies nothing.
//
// Not locked: each user holds its own lock around it, computes what it
// keeps outside that lock, and releases what leaves after it (the values
// handed to the sink are the user's to keep alive until then).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "support/freed_memory.h"

namespace tavrine {

template <class Key, class Value, class Compare = std::less<Key>, class Hash = void>
class BoundedCache {
 public:
  struct Bounds {
    size_t count = SIZE_MAX;
    size_t bytes = SIZE_MAX;
    // Whether the bytes of what leaves are noted as freed (freed_memory.h),
    // for a cache whose values are large enough to matter to the heap.
    bool noteFreed = false;
  };

  explicit BoundedCache(Bounds bounds) : bounds_(bounds) {}
  BoundedCache(const BoundedCache&) = delete;
  BoundedCache& operator=(const BoundedCache&) = delete;

  // The value kept under `key`, or null; valid until the next change.
  Value* find(const Key& key) {
    auto it = slots_.find(key);
    return it == slots_.end() ? nullptr : &it->second.value;
  }
  const Value* find(const Key& key) const {
    auto it = slots_.find(key);
    return it == slots_.end() ? nullptr : &it->second.value;
  }
  template <class View>
    requires requires { typename Compare::is_transparent; }
  Value* find(const View& key) {
    auto it = slots_.find(key);
    return it == slots_.end() ? nullptr : &it->second.value;
  }

  // Keeps `value` under `key` unless the key is present, then evicts the
  // oldest while over the bounds (the newest entry always stays, even
  // alone over the budget). Returns the value kept under the key (the
  // present one, or the new one) and whether it is new. `gone(key, value)`
  // receives each value evicted, oldest first.
  template <class Gone>
  std::pair<Value*, bool> insert(Key key, Value value, size_t bytes, Gone&& gone) {
    auto [it, fresh] = slots_.try_emplace(std::move(key));
    if (!fresh) return {&it->second.value, false};
    it->second.value = std::move(value);
    it->second.bytes = bytes;
    it->second.age = ages_.insert(ages_.end(), &it->first);
    bytes_ += bytes;
    trim(gone);
    return {&it->second.value, true};
  }

  // Keeps `value` under `key`, a present value handed to `gone` and
  // replaced in place (the entry keeps its age). Does not evict: call
  // trim() once the user has done what it does between the two.
  template <class Gone>
  Value& assign(Key key, Value value, size_t bytes, Gone&& gone) {
    auto [it, fresh] = slots_.try_emplace(std::move(key));
    slot& s = it->second;
    if (fresh) {
      s.age = ages_.insert(ages_.end(), &it->first);
    } else {
      leave(s.bytes);
      gone(it->first, s.value);
    }
    s.value = std::move(value);
    s.bytes = bytes;
    bytes_ += bytes;
    return s.value;
  }

  // Evicts the oldest entries while over the bounds, keeping at least one.
  template <class Gone>
  void trim(Gone&& gone) {
    while (slots_.size() > 1 && (slots_.size() > bounds_.count || bytes_ > bounds_.bytes)) {
      auto it = slots_.find(*ages_.front());
      leave(it->second.bytes);
      gone(it->first, it->second.value);
      ages_.pop_front();
      slots_.erase(it);
    }
  }

  // Removes the entry of `key`, if any, handing its value to `gone`.
  template <class Gone>
  void erase(const Key& key, Gone&& gone) {
    auto it = slots_.find(key);
    if (it == slots_.end()) return;
    leave(it->second.bytes);
    gone(it->first, it->second.value);
    ages_.erase(it->second.age);
    slots_.erase(it);
  }

  // Removes every entry for which `drop(key, value)` holds, handing its
  // value to `gone`: one pass over the entries (in key order, unless
  // hashed).
  template <class Drop, class Gone>
  void eraseIf(Drop&& drop, Gone&& gone) {
    for (auto it = slots_.begin(); it != slots_.end();) {
      if (!drop(it->first, it->second.value)) {
        ++it;
        continue;
      }
      leave(it->second.bytes);
      gone(it->first, it->second.value);
      ages_.erase(it->second.age);
      it = slots_.erase(it);
    }
  }

  size_t size() const { return slots_.size(); }
  size_t bytes() const { return bytes_; }

 private:
  struct slot {
    Value value{};
    size_t bytes = 0;
    typename std::list<const Key*>::iterator age;
  };

  void leave(size_t bytes) {
    bytes_ -= bytes;
    if (bounds_.noteFreed) freed::Note(bytes);
  }

  using Slots = std::conditional_t<std::is_void_v<Hash>, std::map<Key, slot, Compare>,
                                   std::unordered_map<Key, slot, std::conditional_t<std::is_void_v<Hash>, std::hash<Key>, Hash>, Compare>>;

  Bounds bounds_;
  Slots slots_;  // node-based either way: `ages_` keeps pointers to its keys
  std::list<const Key*> ages_;  // oldest first; each points at its key in `slots_`
  size_t bytes_ = 0;
};

}  // namespace tavrine
