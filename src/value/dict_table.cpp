/*
 * Keeps entries in a dense array and finds them through an index of array positions probed
 * linearly. Lookups and insertions start at the slot picked by the hash's low bits and step on,
 * wrapping round, until a match or a free slot. When the array is full, growTo enlarges it and
 * rebuilds the index from the stored hashes. For ordered visits the entries are ranked by trie
 * order key, and intoTrie follows that ranking to move them into a trie, leaving the table empty.
 */
#include "value/dict_table.h"

#include <algorithm>
#include <bit>

#include "support/huge_page_heap.h"
#include "value/limits.h"

namespace tavrine::value {

namespace {

constexpr size_t kLeastCapacity = 32;

// Entries in the trie's order: a stable radix sort of the order keys, eleven
// bits a pass, so that keys of equal hashes keep the order they came in.
// Below some hundreds of entries a comparison sort is quicker.
std::vector<uint32_t> sortedPositions(std::span<const TableEntry> entries) {
  struct Keyed {
    uint64_t key;
    uint32_t position;
  };
  std::vector<Keyed> keyed(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) keyed[i] = {trieOrderKey(entries[i].hash), static_cast<uint32_t>(i)};
  // Breaking ties by position gives the same result as the stable radix branch, so the order does
  // not depend on the size.
  if (entries.size() < 256) {
    std::sort(keyed.begin(), keyed.end(),
              [](const Keyed& a, const Keyed& b) { return a.key != b.key ? a.key < b.key : a.position < b.position; });
  } else {
    constexpr unsigned kDigit = 11;
    constexpr size_t kBuckets = size_t{1} << kDigit;
    std::vector<Keyed> other(keyed.size());
    std::vector<size_t> counts(kBuckets);
    // Six passes, at shifts 0 to 55, lowest digit first; the last one sees only nine bits.
    for (unsigned shift = 0; shift < 64; shift += kDigit) {
      std::fill(counts.begin(), counts.end(), 0);
      for (const Keyed& k : keyed) ++counts[(k.key >> shift) & (kBuckets - 1)];
      size_t at = 0;
      // Turns counts into start offsets: 3, 0, 2 becomes 0, 3, 3.
      for (size_t& c : counts) at += std::exchange(c, at);
      for (const Keyed& k : keyed) other[counts[(k.key >> shift) & (kBuckets - 1)]++] = k;
      keyed.swap(other);
    }
  }
  std::vector<uint32_t> positions(keyed.size());
  for (size_t i = 0; i < keyed.size(); ++i) positions[i] = keyed[i].position;
  return positions;
}

}  // namespace

// A hint of 0 gives 32 entries, a hint of 100 gives 128.
DictTable::DictTable(size_t hint) { growTo(std::max(kLeastCapacity, std::bit_ceil(hint))); }

// The loop ends because growTo leaves at least half the slots free.
uint32_t DictTable::find(uint64_t hash, std::string_view key) const {
  for (size_t s = hash & mask_;; s = (s + 1) & mask_) {
    const uint32_t p = index_[s];
    if (p == 0) return kMissing;
    const TableEntry& e = entries_[p - 1];
    if (e.hash == hash && e.name == key) return p - 1;
  }
}

size_t DictTable::freeSlot(uint64_t hash) const {
  size_t s = hash & mask_;
  while (index_[s] != 0) s = (s + 1) & mask_;
  return s;
}

bool DictTable::put(uint64_t hash, std::string_view key, Value value) {
  size_t s = hash & mask_;
  for (; index_[s] != 0; s = (s + 1) & mask_) {
    TableEntry& e = entries_[index_[s] - 1];
    if (e.hash == hash && e.name == key) {
      e.value = std::move(value);
      return true;
    }
  }
  // Growing rebuilds the index, so the slot found above is stale and must be sought again before
  // it is written.
  if (entries_.size() == entries_.capacity()) {
    growTo(2 * entries_.capacity());
    s = freeSlot(hash);
  }
  index_[s] = static_cast<uint32_t>(entries_.size() + 1);
  entries_.push_back(TableEntry{hash, TrieKey(key), std::move(value)});
  return false;
}

// No names are compared: a key already present would get a second entry.
void DictTable::append(uint64_t hash, TrieKey name, Value value) {
  if (entries_.size() == entries_.capacity()) growTo(2 * entries_.capacity());
  index_[freeSlot(hash)] = static_cast<uint32_t>(entries_.size() + 1);
  entries_.push_back(TableEntry{hash, std::move(name), std::move(value)});
}

void DictTable::growTo(size_t capacity) {
  if (capacity > kLargeDict) support::largeHeapAhead();
  // Must precede the slot count, which uses the capacity actually obtained: 32 entries give 64
  // slots and mask 63.
  entries_.reserve(capacity);
  // At least twice as many slots as entries: a lookup mostly reads one slot.
  const size_t slots = 2 * std::bit_ceil(entries_.capacity());
  index_ = std::make_unique<uint32_t[]>(slots);
  mask_ = slots - 1;
  for (size_t i = 0; i < entries_.size(); ++i) index_[freeSlot(entries_[i].hash)] = static_cast<uint32_t>(i + 1);
}

std::vector<uint32_t> DictTable::trieOrder() const { return sortedPositions(entries_); }

Ref<TrieNode> DictTable::intoTrie() {
  const std::vector<uint32_t> order = trieOrder();
  std::vector<uint64_t> hashes(order.size());
  // Hashes are copied out in trie order, so index i here and order[i] in the callback mean the
  // same entry.
  for (size_t i = 0; i < order.size(); ++i) hashes[i] = entries_[order[i]].hash;
  struct Context {
    std::vector<TableEntry>& entries;
    const std::vector<uint32_t>& order;
  } context{entries_, order};
  Ref<TrieNode> root = trieFromOrdered(
      hashes,
      [](void* c, size_t i, TrieSlot* to) {
        auto& [entries, order] = *static_cast<Context*>(c);
        TableEntry& e = entries[order[i]];
        ::new (to) TrieSlot{e.hash, std::move(e.name), std::move(e.value), nullptr};
      },
      &context);
  // The names and values were moved out, so entries, index and remembered position are reset
  // together.
  entries_.clear();
  std::fill(index_.get(), index_.get() + mask_ + 1, 0u);
  found = kMissing;
  return root;
}

}  // namespace tavrine::value
