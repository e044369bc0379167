#include "value/dicts.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "support/huge_page_heap.h"
#include "value/limits.h"

namespace tavrine::value {

DictValue::DictValue(size_t hint) : Object(ObjectKind::Dict) { reset(hint); }

void DictValue::reset(size_t hint) {
  for (uint8_t i = 0; i < count_; ++i) entry(i) = DictEntry();
  count_ = 0;
  size_ = 0;
  depth_ = 0;
  base_ = nullptr;
  hashed_ = false;
  trieSize_ = 0;
  trie_ = nullptr;
  table_.reset();
  found_ = nullptr;
  block_.reset();
  blockCapacity_ = 0;
  if (hint > 16) {
    hashed_ = true;
    table_ = std::make_unique<DictTable>(hint);
  } else if (hint >= 5) {
    block_ = std::make_unique<DictEntry[]>(14);
    blockCapacity_ = 14;
  } else if (hint >= 3) {
    block_ = std::make_unique<DictEntry[]>(2);
    blockCapacity_ = 2;
  }
}

DictValue::Form DictValue::form() const {
  if (hashed_) return Form::Map;
  if (blockCapacity_ == 14) return Form::MediumBlock;
  if (blockCapacity_ == 2) return Form::SmallTail;
  return Form::Inline;
}

size_t DictValue::len() const {
  if (base_) return size_;
  return localCount();
}

bool DictValue::hasOwnKey(std::string_view key) const {
  if (table_) return table_->find(trieHash(key), key) != DictTable::kMissing;
  if (hashed_) return trieFind(trie_.get(), trieHash(key), key) != nullptr;
  for (uint8_t i = 0; i < count_; ++i)
    if (dict_keys::same(entry(i).name, key)) return true;
  return false;
}

const Value* DictValue::lookup(std::string_view key) const {
  if (table_ && !base_) {
    const uint32_t p = table_->find(trieHash(key), key);
    if (p == DictTable::kMissing) return nullptr;
    table_->found = p;
    return &table_->at(p).value;
  }
  if (hashed_ && !base_) {
    bool exclusive = false;
    const TrieSlot* slot = trieFindSlot(trie_.get(), trieHash(key), key, exclusive);
    if (counting() == Counting::Local) found_ = exclusive ? slot : nullptr;
    return slot ? &slot->value : nullptr;
  }
  for (const DictValue* d = this; d; d = d->base_.get()) {
    if (d->table_) {
      const uint32_t p = d->table_->find(trieHash(key), key);
      if (p != DictTable::kMissing) return &d->table_->at(p).value;
      continue;
    }
    if (d->hashed_) {
      if (const Value* v = trieFind(d->trie_.get(), trieHash(key), key)) return v;
      continue;
    }
    if (const Value* v = d->scanned(key)) return v;
  }
  return nullptr;
}

bool DictValue::put(std::string_view key, Value value) {
  if (table_) {
    // A counting update: the get before it found the entry.
    if (table_->found < table_->size()) {
      TableEntry& e = table_->at(table_->found);
      if (e.name == key) {
        e.value = std::move(value);
        return true;
      }
    }
    return table_->put(trieHash(key), key, std::move(value));
  }
  if (hashed_) {
    if (found_ && !base_ && found_->name == key) {
      const_cast<TrieSlot*>(found_)->value = std::move(value);
      return true;
    }
    found_ = nullptr;
    bool existed = trieInsert(trie_, trieHash(key), key, std::move(value));
    if (!existed && ++trieSize_ == kLargeDict) support::largeHeapAhead();
    return existed;
  }
  for (uint8_t i = 0; i < count_; ++i) {
    if (dict_keys::same(entry(i).name, key)) {
      entry(i).value = std::move(value);
      return true;
    }
  }
  if (count_ == 2 && blockCapacity_ == 0) {
    block_ = std::make_unique<DictEntry[]>(2);
    blockCapacity_ = 2;
  }
  if (count_ >= 2 + blockCapacity_) {
    // Past the capacity fixed at creation (an update in place of a
    // dictionary nothing else holds): grow into a table.
    auto table = std::make_unique<DictTable>(count_ + 1);
    for (uint8_t i = 0; i < count_; ++i) {
      std::string_view name = entry(i).name;
      table->append(trieHash(name), TrieKey(name), std::move(entry(i).value));
    }
    table->append(trieHash(key), TrieKey(key), std::move(value));
    inline_[0] = DictEntry();
    inline_[1] = DictEntry();
    block_.reset();
    blockCapacity_ = 0;
    count_ = 0;
    hashed_ = true;
    table_ = std::move(table);
    return false;
  }
  DictEntry& e = entry(count_++);
  e.name = std::string(key);
  e.value = std::move(value);
  return false;
}

void DictValue::layerOver(Ref<DictValue> base, uint32_t size) {
  found_ = nullptr;
  if (table_) table_->found = DictTable::kMissing;
  depth_ = static_cast<uint8_t>(base->depth_ + 1);
  size_ = size;
  base_ = std::move(base);
}

void DictValue::settleIntoTrie() const {
  if (!table_) return;
  // The dictionary is the same value in either storage: what holds it may
  // not tell, so its own storage may change even while others hold it.
  auto& self = const_cast<DictValue&>(*this);
  self.trieSize_ = static_cast<uint32_t>(table_->size());
  self.trie_ = self.table_->intoTrie();
  self.table_.reset();
  found_ = nullptr;
}

std::vector<std::pair<std::string_view, const Value*>> DictValue::entriesInTrieOrder() const {
  const DictValue* chain[kMaxDepth + 2];
  size_t n = 0;
  for (const DictValue* d = this; d && n < kMaxDepth + 2; d = d->base_.get()) chain[n++] = d;
  const DictValue& bottom = *chain[n - 1];
  // The layers' keys from the bottom up: the bottom's keys they replace,
  // and the new ones in the order they came, each with its latest value.
  std::vector<std::pair<const Value*, const Value*>> replaced;
  struct Added {
    std::string_view key;
    uint64_t order;
    const Value* value;
  };
  std::vector<Added> added;
  for (size_t i = n - 1; i-- > 0;) {
    chain[i]->eachLocal([&](std::string_view k, const Value& v) {
      if (const Value* old = bottom.get(k)) {
        auto r = std::find_if(replaced.begin(), replaced.end(), [&](const auto& x) { return x.first == old; });
        if (r != replaced.end()) r->second = &v;
        else replaced.emplace_back(old, &v);
        return;
      }
      auto a = std::find_if(added.begin(), added.end(), [&](const Added& x) { return x.key == k; });
      if (a != added.end()) a->value = &v;
      else added.push_back({k, trieOrderKey(trieHash(k)), &v});
    });
  }
  // A new key goes after the bottom's keys of the same order, as a key put
  // later does in a collision node.
  std::stable_sort(added.begin(), added.end(), [](const Added& a, const Added& b) { return a.order < b.order; });
  std::sort(replaced.begin(), replaced.end());
  std::vector<std::pair<std::string_view, const Value*>> out;
  out.reserve(len());
  size_t next = 0;
  bottom.eachLocal([&](std::string_view k, const Value& v) {
    const uint64_t order = trieOrderKey(trieHash(k));
    for (; next < added.size() && added[next].order < order; ++next) out.emplace_back(added[next].key, added[next].value);
    auto r = std::lower_bound(replaced.begin(), replaced.end(), std::pair<const Value*, const Value*>(&v, nullptr));
    out.emplace_back(k, r != replaced.end() && r->first == &v ? r->second : &v);
  });
  for (; next < added.size(); ++next) out.emplace_back(added[next].key, added[next].value);
  return out;
}

void DictValue::shareTrieOf(const DictValue& source) {
  source.settleIntoTrie();
  // The source's nodes get a second holder: it may no longer write them.
  if (source.counting() == Counting::Local) source.found_ = nullptr;
  reset(0);
  hashed_ = true;
  trie_ = source.trie_;
  trieSize_ = source.trieSize_;
}

void DictValue::forEachChild(void (*visit)(const Object*, void*), void* context) const {
  if (table_) {
    for (const TableEntry& e : table_->entries())
      if (Object* o = e.value.object()) visit(o, context);
  } else if (hashed_) {
    if (trie_) visit(trie_.get(), context);
  } else {
    eachLocal([&](std::string_view, const Value& v) {
      if (Object* o = v.object()) visit(o, context);
    });
  }
  if (base_) visit(base_.get(), context);
}

DictValueArena::DictValueArena(size_t preallocated) {
  for (size_t i = 0; i < preallocated && i < 5; ++i) preallocated_.push_back(make<DictValue>(0));
}

Ref<DictValue> DictValueArena::allocate(size_t hint) {
  uint32_t k = count_++;
  if (k < preallocated_.size()) {
    Ref<DictValue> d = std::move(preallocated_[k]);
    d->reset(hint);
    return d;
  }
  return make<DictValue>(hint);
}

namespace {

// A flat copy of `source` (every key once, in order of first appearance
// from the bottom of the chain up) with room for `hint` keys. Over a trie
// at the bottom of the chain the copy shares the trie and puts only the
// layers' keys, each copying its path: the cost follows the layers, not
// the dictionary.
Ref<DictValue> flatten(DictValueArena& arena, const DictValue& source, size_t hint) {
  const DictValue* chain[DictValue::kMaxDepth + 2];
  size_t n = 0;
  for (const DictValue* d = &source; d && n < DictValue::kMaxDepth + 2; d = d->base()) chain[n++] = d;
  const DictValue& bottom = *chain[n - 1];
  if (hint > 16 && !bottom.base() && bottom.form() == DictValue::Form::Map) {
    auto flat = arena.allocate(0);
    flat->shareTrieOf(bottom);
    for (size_t i = n - 1; i-- > 0;) chain[i]->eachLocal([&](std::string_view k, const Value& v) { flat->put(k, v); });
    return flat;
  }
  auto flat = arena.allocate(hint);
  source.each([&](std::string_view k, const Value& v) { flat->put(k, v); });
  return flat;
}

// Whether the bottom of the chain is a table: a layer over it spares
// turning the table into a trie, however large it is.
bool overTable(const DictValue& d) {
  const DictValue* bottom = &d;
  for (size_t n = 0; bottom->base() && n < DictValue::kMaxDepth + 1; ++n) bottom = bottom->base();
  return bottom->inTable();
}

}  // namespace

Ref<DictValue> dictAssoc(DictValueArena& arena, const Ref<DictValue>& source, std::string_view key, Value value) {
  size_t size = source->len() + (source->get(key) ? 0 : 1);
  if (source->depth() <= DictValue::kMaxDepth - 1 && (size <= DictValue::kMaxLayerSize || overTable(*source))) {
    auto layer = arena.allocate(0);
    layer->put(key, std::move(value));
    layer->layerOver(source, static_cast<uint32_t>(size));
    return layer;
  }
  auto flat = flatten(arena, *source, size);
  flat->put(key, std::move(value));
  return flat;
}

Ref<DictValue> dictMerge(DictValueArena& arena, const Ref<DictValue>& left, Ref<DictValue> right, bool rightIsFresh) {
  if (right->base()) {
    right = flatten(arena, *right, right->len());
    rightIsFresh = true;
  }
  size_t shared = 0;
  right->eachLocal([&](std::string_view k, const Value&) {
    if (left->get(k)) ++shared;
  });
  size_t merged = left->len() + right->len() - shared;
  bool layerable = merged <= DictValue::kMaxLayerSize && left->depth() <= DictValue::kMaxDepth - 1;
  if (rightIsFresh && right->uniquelyOwned()) {
    if (shared == left->len()) return right;
    if (layerable) {
      right->layerOver(left, static_cast<uint32_t>(merged));
      return right;
    }
  }
  if (layerable && right->localCount() <= 4 && right->form() != DictValue::Form::Map) {
    auto layer = arena.allocate(right->localCount());
    right->eachLocal([&](std::string_view k, const Value& v) { layer->put(k, v); });
    layer->layerOver(left, static_cast<uint32_t>(merged));
    return layer;
  }
  auto flat = flatten(arena, *left, merged);
  right->eachLocal([&](std::string_view k, const Value& v) { flat->put(k, v); });
  return flat;
}

}  // namespace tavrine::value
