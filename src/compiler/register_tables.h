// Per-register bookkeeping of a function builder: 256 flags in four words,
// and small register-keyed tables that stay sorted so that forgetting every
// register from a given one on is a truncation.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace tavrine::compiler {

using Reg = uint8_t;
inline constexpr int kMaxRegisters = 256;

class registerFlags {
 public:
  void set(int r, bool on) {
    if (r < 0 || r >= kMaxRegisters) return;
    uint64_t bit = uint64_t(1) << (r % 64);
    if (on) words_[r / 64] |= bit; else words_[r / 64] &= ~bit;
  }
  bool has(int r) const {
    if (r < 0 || r >= kMaxRegisters) return false;
    return (words_[r / 64] >> (r % 64)) & 1;
  }
  // Clears the flags of register r and every higher one; nothing for 256 on.
  void clearFrom(int r) {
    if (r >= kMaxRegisters) return;
    if (r < 0) r = 0;
    int w = r / 64;
    int b = r % 64;
    words_[w] = b == 0 ? 0 : words_[w] & ((uint64_t(1) << b) - 1);
    for (int i = w + 1; i < 4; ++i) words_[i] = 0;
  }
  void clear() { words_ = {}; }
  bool operator==(const registerFlags&) const = default;

 private:
  std::array<uint64_t, 4> words_{};
};

// A map from register to T, sorted by register.
template <class T>
class registerTable {
 public:
  const T* find(Reg r) const {
    auto it = lower(r);
    return it != entries_.end() && it->first == r ? &it->second : nullptr;
  }
  T* find(Reg r) {
    auto it = lower(r);
    return it != entries_.end() && it->first == r ? &it->second : nullptr;
  }
  bool contains(Reg r) const { return find(r) != nullptr; }
  void set(Reg r, T value) {
    auto it = lower(r);
    if (it != entries_.end() && it->first == r) it->second = std::move(value);
    else entries_.insert(it, {r, std::move(value)});
  }
  void erase(Reg r) {
    auto it = lower(r);
    if (it != entries_.end() && it->first == r) entries_.erase(it);
  }
  // Forgets register r and every higher one.
  void eraseFrom(int r) {
    if (r < 0) r = 0;
    if (r >= kMaxRegisters) return;
    entries_.erase(lower(static_cast<Reg>(r)), entries_.end());
  }
  void clear() { entries_.clear(); }
  bool empty() const { return entries_.empty(); }
  const std::vector<std::pair<Reg, T>>& entries() const { return entries_; }

 private:
  auto lower(Reg r) const {
    return std::lower_bound(entries_.begin(), entries_.end(), r,
                            [](const auto& e, Reg key) { return e.first < key; });
  }
  auto lower(Reg r) {
    return std::lower_bound(entries_.begin(), entries_.end(), r,
                            [](const auto& e, Reg key) { return e.first < key; });
  }
  std::vector<std::pair<Reg, T>> entries_;
};

}  // namespace tavrine::compiler
