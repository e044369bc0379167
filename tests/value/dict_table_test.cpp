#include "value/dict_table.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "helpers.h"
#include "value/dicts.h"

namespace tavrine::value {
namespace {

using namespace testing;

std::vector<std::string> trieKeys(const TrieNode* root) {
  std::vector<std::string> keys;
  trieEach(root, [&](std::string_view k, const Value&) { keys.emplace_back(k); });
  return keys;
}

std::vector<std::string> dictKeys(const DictValue& d) {
  std::vector<std::string> keys;
  d.each([&](std::string_view k, const Value&) { keys.emplace_back(k); });
  return keys;
}

// Ints by value, anything else by identity.
bool sameValue(const Value& a, const Value& b) {
  if (a.isInt() || b.isInt()) return a.isInt() && b.isInt() && a.asInt() == b.asInt();
  return a.object() == b.object();
}

// The first difference between two tries, node by node (bitmaps, room,
// every slot's hash, key, value and child), or "" when they are the same.
std::string trieDifference(const TrieNode* a, const TrieNode* b) {
  std::vector<std::pair<const TrieNode*, const TrieNode*>> pending{{a, b}};
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    if (!x || !y) {
      if (x != y) return "one node is missing";
      continue;
    }
    if (x->bitmap != y->bitmap || x->size() != y->size() || x->capacity() != y->capacity())
      return "nodes differ: bitmap " + std::to_string(x->bitmap) + "/" + std::to_string(y->bitmap) + ", size " +
             std::to_string(x->size()) + "/" + std::to_string(y->size()) + ", room " + std::to_string(x->capacity()) +
             "/" + std::to_string(y->capacity());
    for (uint32_t i = 0; i < x->size(); ++i) {
      const TrieSlot& s = x->slots()[i];
      const TrieSlot& t = y->slots()[i];
      if (s.hash != t.hash || std::string_view(s.name) != std::string_view(t.name) || !sameValue(s.value, t.value) ||
          !s.child != !t.child)
        return "slot " + std::to_string(i) + " differs: " + std::string(std::string_view(s.name)) + "/" +
               std::string(std::string_view(t.name));
      if (s.child) pending.emplace_back(s.child.get(), t.child.get());
    }
  }
  return "";
}

std::string keyOf(size_t i) {
  // Every fifth key is too long to be kept in place.
  return i % 5 == 4 ? "a-key-too-long-to-keep-in-place-" + std::to_string(i) : "k" + std::to_string(i);
}

// A dictionary past sixteen keys keeps a table while nothing shares it, at
// the sizes where the table grows (32, 64, ... entries) and the trie gets
// deeper: it visits its entries in the very order of the trie the same
// puts would have built, and the first sharing turns it into that trie,
// node for node, the shared version then updated without changing it.
TEST(DictTable, VisitsEntriesInTheTriesOrderAndBecomesTheVeryTrie) {
  for (size_t n : {17, 31, 32, 33, 63, 64, 65, 255, 256, 257, 511, 512, 513, 1025, 5000}) {
    for (size_t hint : {size_t{0}, n}) {
      SCOPED_TRACE(std::to_string(n) + " keys, hint " + std::to_string(hint));
      DictValueArena arena;
      auto d = arena.allocate(hint);
      Ref<TrieNode> reference;
      for (size_t i = 0; i < n; ++i) {
        const std::string k = keyOf(i);
        EXPECT_FALSE(d->put(k, I(static_cast<int64_t>(i))));
        trieInsert(reference, trieHash(k), k, I(static_cast<int64_t>(i)));
        if (i % 7 == 6) {  // an old key overwritten
          const std::string old = keyOf(i / 2);
          EXPECT_TRUE(d->put(old, I(-static_cast<int64_t>(i))));
          trieInsert(reference, trieHash(old), old, I(-static_cast<int64_t>(i)));
        }
      }
      ASSERT_TRUE(d->inTable());
      EXPECT_EQ(d->len(), n);
      const std::vector<std::string> order = trieKeys(reference.get());
      EXPECT_EQ(dictKeys(*d), order);
      d->each([&](std::string_view k, const Value& v) {
        EXPECT_TRUE(sameValue(v, *trieFind(reference.get(), trieHash(k), k))) << k;
      });

      auto other = arena.allocate(0);
      other->shareTrieOf(*d);
      ASSERT_FALSE(d->inTable());
      EXPECT_EQ(trieDifference(d->trieRoot(), reference.get()), "");
      EXPECT_EQ(dictKeys(*d), order);
      EXPECT_EQ(d->len(), n);
      other->put(keyOf(0), S("changed"));
      other->put("new", I(1));
      EXPECT_EQ(trieDifference(d->trieRoot(), reference.get()), "");
      EXPECT_EQ(other->len(), n + 1);
      EXPECT_EQ(asString(*other->get(keyOf(0)))->text(), "changed");
    }
  }
}

std::vector<std::pair<std::string, int64_t>> entriesOf(const DictValue& d) {
  std::vector<std::pair<std::string, int64_t>> out;
  d.each([&](std::string_view k, const Value& v) { out.emplace_back(k, v.asInt()); });
  return out;
}

// Versions made of a held table are layers over it, however large, until
// the chain is fifteen deep; past 255 keys a chain visits its keys once
// each, latest value, in the order of the flat dictionary the same puts
// make. The table stays a table until the chain folds into its trie.
TEST(DictTable, VersionsOfAHeldTableAreLayersInTheOrderOfTheFlatDictionary) {
  for (size_t n : {250, 256, 300, 5000}) {
    SCOPED_TRACE(n);
    DictValueArena arena;
    auto held = arena.allocate(0);
    auto flat = arena.allocate(0);
    for (size_t i = 0; i < n; ++i) {
      held->put(keyOf(i), I(static_cast<int64_t>(i)));
      flat->put(keyOf(i), I(static_cast<int64_t>(i)));
    }
    Ref<DictValue> version = held;
    for (int64_t step = 0; step < 20; ++step) {
      // New keys, keys of the table and keys of earlier layers replaced.
      const std::string key = step % 3 == 0 ? "new" + std::to_string(step) : step % 3 == 1 ? keyOf(step * 7) : "new0";
      version = dictAssoc(arena, version, key, I(-step));
      flat->put(key, I(-step));
      EXPECT_EQ(version->len(), flat->len()) << step;
      EXPECT_EQ(version->depth(), step < 15 ? step + 1 : 0) << step;  // then flat tries
      EXPECT_EQ(held->inTable(), step < 15) << step;
      if (version->len() > DictValue::kMaxLayerSize) EXPECT_EQ(entriesOf(*version), entriesOf(*flat)) << step;
      for (size_t i = 0; i < n; i += 97) EXPECT_EQ(version->get(keyOf(i))->asInt(), flat->get(keyOf(i))->asInt());
      EXPECT_EQ(version->get(key)->asInt(), -step);
    }
    EXPECT_EQ(held->len(), n);
    EXPECT_EQ(held->get(keyOf(7))->asInt(), 7);
    EXPECT_EQ(held->get("new0"), nullptr);
  }
}

// Hashes chosen to agree: in every bit (collision nodes, one of them past
// the fan-out), in all but the highest bits (the deepest level), in the
// low chunks only; mixed with spread ones, so that the table grows around
// them. The table finds every key, visits them as the trie does (equal
// hashes in the order they came) and becomes the trie inserts would build.
TEST(DictTable, KeysOfEqualHashesKeepTheOrderTheyCame) {
  constexpr uint64_t kSame = 0x1234;
  std::vector<std::pair<uint64_t, std::string>> keys;
  for (int i = 0; i < 3; ++i) keys.emplace_back(kSame, "same" + std::to_string(i));
  keys.emplace_back(kSame | (uint64_t{1} << 63), "top bit");
  keys.emplace_back(kSame | (uint64_t{1} << 63), "top bit again");
  keys.emplace_back(kSame | (uint64_t{1} << 62), "bit 62");
  keys.emplace_back(kSame | (uint64_t{1} << 60), "bit 60");
  keys.emplace_back(kSame ^ (uint64_t{1} << 59), "bit 59");
  for (uint64_t i = 0; i < 150; ++i) {
    keys.emplace_back(i * 0x9E3779B97F4A7C15u, "spread" + std::to_string(i));
    if (i % 3 == 0) keys.emplace_back(0xfeed, "crowd" + std::to_string(i));  // 50 of one hash
    if (i == 70) keys.emplace_back(kSame, "same late");
  }
  DictTable table(0);
  Ref<TrieNode> reference;
  for (size_t i = 0; i < keys.size(); ++i) {
    const auto& [hash, key] = keys[i];
    EXPECT_FALSE(table.put(hash, key, I(static_cast<int64_t>(i))));
    trieInsert(reference, hash, key, I(static_cast<int64_t>(i)));
  }
  EXPECT_TRUE(table.put(kSame, "same1", I(-1)));
  trieInsert(reference, kSame, "same1", I(-1));
  EXPECT_EQ(table.size(), keys.size());
  for (const auto& [hash, key] : keys) {
    const uint32_t p = table.find(hash, key);
    ASSERT_NE(p, DictTable::kMissing) << key;
    EXPECT_TRUE(sameValue(table.at(p).value, *trieFind(reference.get(), hash, key))) << key;
  }
  EXPECT_EQ(table.find(kSame, "same9"), DictTable::kMissing);
  std::vector<std::string> order;
  table.eachInTrieOrder([&](std::string_view k, const Value&) { order.emplace_back(k); });
  EXPECT_EQ(order, trieKeys(reference.get()));
  Ref<TrieNode> trie = table.intoTrie();
  EXPECT_EQ(trieDifference(trie.get(), reference.get()), "");
  EXPECT_EQ(table.size(), 0u);
}

// Handing a dictionary to other threads settles every table it reaches
// into its trie first: from then on nothing may change how it is stored.
TEST(DictTable, SharingWithOtherThreadsTurnsTablesIntoTries) {
  DictValueArena arena;
  auto inner = arena.allocate(0);
  for (int i = 0; i < 300; ++i) inner->put(keyOf(i), I(i));
  auto outer = arena.allocate(0);
  for (int i = 0; i < 20; ++i) outer->put(keyOf(i), I(i));
  outer->put("inner", Value::object(inner));
  const std::vector<std::string> innerOrder = dictKeys(*inner);
  const std::vector<std::string> outerOrder = dictKeys(*outer);
  ASSERT_TRUE(inner->inTable() && outer->inTable());
  outer->makeShared();
  EXPECT_FALSE(outer->inTable());
  EXPECT_FALSE(inner->inTable());
  EXPECT_EQ(inner->counting(), Object::Counting::Shared);
  EXPECT_EQ(dictKeys(*inner), innerOrder);
  EXPECT_EQ(dictKeys(*outer), outerOrder);
  EXPECT_EQ(inner->get(keyOf(299))->asInt(), 299);
  EXPECT_EQ(outer->get("inner")->object(), inner.get());
}

}  // namespace
}  // namespace tavrine::value
