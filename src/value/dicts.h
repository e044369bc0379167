// The machine's dictionaries (dictValue).
//
// Up to two entries live in the record itself, up to sixteen in a block
// found by a linear scan, more in a table (dict_table.h) while nothing has
// needed to share them, else in a persistent hash trie (dict_trie.h). An
// update makes a one-entry layer over the old dictionary (at most 15 layers,
// and 255 keys unless a table is below) instead of a copy; past that the
// layers fold into a trie that shares the nodes of the one below (a table
// below first becomes that trie, once), so no update copies a large
// dictionary whole. Only a dictionary that no other value can reach yet is
// changed.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "value/dict_table.h"
#include "value/dict_trie.h"
#include "value/records.h"

namespace tavrine::value {

struct DictEntry {
  std::string name;
  Value value;  // persistent register value
};

class DictValue final : public Object {
 public:
  static constexpr uint8_t kMaxDepth = 15;
  static constexpr uint32_t kMaxLayerSize = 255;

  enum class Form : uint8_t { Inline, SmallTail, MediumBlock, Map };

  // Storage for `hint` distinct keys: more than 16 a table, 5 to 16 a block
  // of fourteen, 3 or 4 a tail of two, else in place only.
  explicit DictValue(size_t hint = 0);

  size_t len() const;
  // A small flat dictionary, the usual one, is scanned inline.
  const Value* get(std::string_view key) const {
    if (!hashed_ && !base_) [[likely]] return scanned(key);
    return lookup(key);
  }
  bool put(std::string_view key, Value value);
  // Base first (bottom of the chain first), then the own entries.
  template <class F>
  void each(F&& visit) const;
  template <class F>
  void eachLocal(F&& visit) const;
  // As each, but a level's own entries in whatever order its storage keeps
  // them, for readers that sort the keys or look them up: a later layer's
  // entry still comes after the one it replaces.
  template <class F>
  void eachInAnyOrder(F&& visit) const;

  // Map is either a table or a trie.
  Form form() const;
  bool inTable() const { return table_ != nullptr; }
  // The trie of a dictionary in trie form (null when empty or in another).
  const TrieNode* trieRoot() const { return trie_.get(); }
  bool hasOwnKey(std::string_view key) const;
  size_t localCount() const { return hashed_ ? (table_ ? table_->size() : trieSize_) : count_; }
  uint8_t depth() const { return depth_; }
  const DictValue* base() const { return base_.get(); }
  // Makes this fresh dictionary a layer over `base` with `size` keys in all.
  // Past kMaxLayerSize keys the base must be a chain over a table.
  void layerOver(Ref<DictValue> base, uint32_t size);
  // Resets to an empty flat dictionary with storage for `hint` keys.
  void reset(size_t hint);
  // Makes this fresh dictionary a flat trie-form copy of `source`, which
  // must be flat and in Map form (a table turns into its trie first): the
  // two share every node until one of them is updated.
  void shareTrieOf(const DictValue& source);

  void forEachChild(void (*visit)(const Object*, void*), void* context) const override;

 protected:
  void settleBeforeSharing() const override { settleIntoTrie(); }

 private:
  // Visits this dictionary and its bases, the bottom of the chain first.
  template <class F>
  void eachLevel(F&& visit) const;
  // The entries of a chain past kMaxLayerSize keys (layers over a table),
  // each key once with its latest value, in the order of the trie the same
  // updates would have made of a dictionary this large (as if flat: the
  // bottom's keys, then the layers' new ones in the order they came).
  std::vector<std::pair<std::string_view, const Value*>> entriesInTrieOrder() const;
  // Moves a table's entries into their trie. Only the storage changes, not
  // the value, so it is done to a dictionary others may hold, but never to
  // one other threads may read (a table is never counted atomically).
  void settleIntoTrie() const;

  // A key among this level's own entries when they are neither a table
  // nor a trie.
  const Value* scanned(std::string_view key) const;
  // get() of any other dictionary.
  const Value* lookup(std::string_view key) const;
  DictEntry& entry(size_t i) { return i < 2 ? inline_[i] : block_[i - 2]; }
  const DictEntry& entry(size_t i) const { return i < 2 ? inline_[i] : block_[i - 2]; }

  DictEntry inline_[2];
  std::unique_ptr<DictEntry[]> block_;
  uint8_t blockCapacity_ = 0;  // 0, 2 or 14
  uint8_t count_ = 0;
  uint8_t depth_ = 0;
  bool hashed_ = false;  // Map form: the entries are in `table_` or `trie_`
  uint32_t size_ = 0;  // of a layer: the keys of the whole chain
  uint32_t trieSize_ = 0;
  Ref<TrieNode> trie_;
  std::unique_ptr<DictTable> table_;  // Map form before any sharing
  Ref<DictValue> base_;
  // The entry the last get() found in this flat trie, when nothing but this
  // dictionary could reach it: a counting update (get, then put of the same
  // key) then writes it without hashing and walking again. Any other change
  // of the trie, and sharing it, forgets it; only a dictionary counted
  // locally (one thread) remembers.
  mutable const TrieSlot* found_ = nullptr;
};

namespace dict_keys {
// A key of a small dictionary, found by a scan: the first byte is tested
// before the rest, since most of the keys a lookup passes differ there and
// a whole comparison is a call.
[[gnu::always_inline]] inline bool same(const std::string& name, std::string_view key) {
  const size_t n = key.size();
  if (name.size() != n) return false;
  if (n == 0) return true;
  return name[0] == key[0] && (n == 1 || std::memcmp(name.data() + 1, key.data() + 1, n - 1) == 0);
}
}  // namespace dict_keys

// The two entries in place, then the block's, without choosing between
// them at each.
[[gnu::always_inline]] inline const Value* DictValue::scanned(std::string_view key) const {
  const uint8_t n = count_;
  for (uint8_t i = 0; i < n && i < 2; ++i)
    if (dict_keys::same(inline_[i].name, key)) return &inline_[i].value;
  for (uint8_t i = 2; i < n; ++i)
    if (dict_keys::same(block_[i - 2].name, key)) return &block_[i - 2].value;
  return nullptr;
}

template <class F>
void DictValue::eachLocal(F&& visit) const {
  if (table_) {
    table_->eachInTrieOrder(visit);
    return;
  }
  if (hashed_) {
    trieEach(trie_.get(), visit);
    return;
  }
  for (uint8_t i = 0; i < count_; ++i) visit(std::string_view(entry(i).name), entry(i).value);
}

template <class F>
void DictValue::eachLevel(F&& visit) const {
  // Chains are at most 15 deep, but walk them without recursion anyway.
  const DictValue* chain[kMaxDepth + 2];
  size_t n = 0;
  for (const DictValue* d = this; d && n < kMaxDepth + 2; d = d->base_.get()) chain[n++] = d;
  while (n > 0) visit(*chain[--n]);
}

template <class F>
void DictValue::each(F&& visit) const {
  if (base_ && size_ > kMaxLayerSize) {
    for (const auto& [k, v] : entriesInTrieOrder()) visit(k, *v);
    return;
  }
  eachLevel([&](const DictValue& d) { d.eachLocal(visit); });
}

template <class F>
void DictValue::eachInAnyOrder(F&& visit) const {
  eachLevel([&](const DictValue& d) {
    if (!d.table_) return d.eachLocal(visit);
    for (const TableEntry& e : d.table_->entries()) visit(std::string_view(e.name), e.value);
  });
}

inline const DictValue* asDict(const Value& v) { return v.is(ObjectKind::Dict) ? v.as<DictValue>() : nullptr; }

// Hands out a run's dictionaries. In state-dictionary mode a run starts
// with a block of preallocated dictionaries (the count of the previous run).
class DictValueArena {
 public:
  DictValueArena() = default;
  explicit DictValueArena(size_t preallocated);

  Ref<DictValue> allocate(size_t hint);
  uint32_t handedOut() const { return count_; }

 private:
  std::vector<Ref<DictValue>> preallocated_;
  uint32_t count_ = 0;
};

// DICT_ASSOC: a one-entry layer over `source` when the new size is at most
// 255 and the source is at most 14 deep, else a flat copy. `value` must be
// persistent already.
Ref<DictValue> dictAssoc(DictValueArena& arena, const Ref<DictValue>& source, std::string_view key, Value value);

// DICT_MERGE of `left` and `right`. `rightIsFresh` says the right-hand
// dictionary was just made into the merge's destination by MAKE_DICT and
// nothing else refers to it, so it may become the result itself.
Ref<DictValue> dictMerge(DictValueArena& arena, const Ref<DictValue>& left, Ref<DictValue> right, bool rightIsFresh);

}  // namespace tavrine::value
