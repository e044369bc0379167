// The storage of a large dictionary that one holder alone can reach: its
// entries in a dense array in the order their keys came, and an
// open-addressing index of their positions (four bytes a slot, at most
// half of them used).
//
// A persistent trie (dict_trie.h) spreads a large dictionary's entries over
// megabytes in hash order, so an update waits for a cache line or two per
// level. Here an update waits for one index slot at most, and the entries
// of a run of updates in the order the keys came are read in order. Such a
// dictionary is updated in place only; versions made of it while it is
// held are layers over it (dicts.h), and the first time its storage must
// be shared (a chain of layers folding, a merge, the value handed to other
// threads) its entries move into the trie the same keys would have built,
// in the same order, and it stays a trie from then on.
//
// Entries are visited in the trie's order (by the hash's five-bit chunks
// from the low end; keys of equal hashes in the order they came), which
// some messages show: the order must not depend on the storage.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "value/dict_trie.h"

namespace tavrine::value {

struct TableEntry {
  uint64_t hash;  // trieHash of the name
  TrieKey name;
  Value value;  // persistent register value
};

class DictTable {
 public:
  static constexpr uint32_t kMissing = UINT32_MAX;

  // Room for `hint` keys before the first growth.
  explicit DictTable(size_t hint);

  size_t size() const { return entries_.size(); }
  // The position of `key`, or kMissing.
  uint32_t find(uint64_t hash, std::string_view key) const;
  TableEntry& at(uint32_t position) { return entries_[position]; }
  const TableEntry& at(uint32_t position) const { return entries_[position]; }
  // Puts `key`; true when it was there already.
  bool put(uint64_t hash, std::string_view key, Value value);
  // Puts a key known to be missing, taking over its name.
  void append(uint64_t hash, TrieKey name, Value value);
  // In the order the keys came.
  std::span<const TableEntry> entries() const { return entries_; }

  // Positions in the trie's order of their entries.
  std::vector<uint32_t> trieOrder() const;
  template <class F>
  void eachInTrieOrder(F&& visit) const {
    for (uint32_t p : trieOrder()) visit(std::string_view(entries_[p].name), entries_[p].value);
  }
  // Moves every entry into the trie that putting them in the order they
  // came would have built; leaves this table empty. Null for no entries.
  Ref<TrieNode> intoTrie();

  // The position the last lookup found, for a get and a put of the same
  // key; any position is safe to try, as the put compares the key.
  mutable uint32_t found = kMissing;

 private:
  size_t freeSlot(uint64_t hash) const;
  void growTo(size_t capacity);

  std::vector<TableEntry> entries_;
  std::unique_ptr<uint32_t[]> index_;  // position + 1, 0 for a free slot
  size_t mask_ = 0;
};

}  // namespace tavrine::value
