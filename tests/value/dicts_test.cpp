#include "value/dicts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "helpers.h"

namespace tavrine::value {
namespace {

using namespace testing;

Ref<DictValue> flatDict(DictValueArena& arena, size_t n) {
  auto d = arena.allocate(n);
  for (size_t i = 0; i < n; ++i) d->put("k" + std::to_string(i), I(static_cast<int64_t>(i)));
  return d;
}

std::vector<std::string> keysInOrder(const DictValue& d) {
  std::vector<std::string> keys;
  d.each([&](std::string_view k, const Value&) { keys.emplace_back(k); });
  return keys;
}

TEST(Dicts, StorageFollowsTheHint) {
  DictValueArena arena;
  struct Case {
    size_t pairs;
    DictValue::Form form;
  };
  for (Case c : {Case{2, DictValue::Form::Inline}, Case{3, DictValue::Form::SmallTail},
                 Case{5, DictValue::Form::MediumBlock}, Case{16, DictValue::Form::MediumBlock},
                 Case{17, DictValue::Form::Map}}) {
    auto d = flatDict(arena, c.pairs);
    EXPECT_EQ(d->form(), c.form) << c.pairs;
    EXPECT_EQ(d->len(), c.pairs);
    EXPECT_EQ(d->get("k" + std::to_string(c.pairs - 1))->asInt(), static_cast<int64_t>(c.pairs - 1));
  }
  auto two = flatDict(arena, 2);
  EXPECT_FALSE(two->put("third", I(3)));
  EXPECT_EQ(two->form(), DictValue::Form::SmallTail);
  EXPECT_EQ(two->get("third")->asInt(), 3);
  EXPECT_FALSE(two->get("missing"));
}

TEST(Dicts, ScannedKeysThatShareTheirFirstBytesOrLengthsStayApart) {
  // Keys alike in length, in their first byte or in all but their last
  // (past a NUL byte too): each dictionary of the first n holds exactly
  // those, whether they sit in place, in a tail, in a block or in a layer
  // over one.
  using namespace std::string_literals;
  const std::vector<std::string> keys = {""s,    "a"s,    "b"s,     "ab"s,     "ba"s,   "aa"s,
                                         "abc"s, "abd"s,  "a\0b"s, "a\0c"s,   "A"s,    "bab"s,
                                         "abcd"s, "abce"s, "\0"s,   "abcdefgh"s};
  DictValueArena arena;
  for (size_t n : {1, 2, 3, 4, 5, 12, 16}) {
    auto d = arena.allocate(n);
    for (size_t i = 0; i < n; ++i) EXPECT_FALSE(d->put(keys[i], I(static_cast<int64_t>(i))));
    EXPECT_TRUE(d->put(keys[n - 1], I(static_cast<int64_t>(n - 1))));
    auto layer = arena.allocate(1);
    if (n < keys.size()) layer->put(keys[n], I(static_cast<int64_t>(n)));
    layer->layerOver(d, static_cast<uint32_t>(n + (n < keys.size() ? 1 : 0)));
    for (size_t k = 0; k < keys.size(); ++k) {
      const Value* found = d->get(keys[k]);
      ASSERT_EQ(found != nullptr, k < n) << n << " keys, key " << k;
      if (found) EXPECT_EQ(found->asInt(), static_cast<int64_t>(k)) << n << " keys, key " << k;
      EXPECT_EQ(d->hasOwnKey(keys[k]), k < n) << n << " keys, key " << k;
      const Value* layered = layer->get(keys[k]);
      ASSERT_EQ(layered != nullptr, k <= n) << n << " keys and a layer, key " << k;
      if (layered) EXPECT_EQ(layered->asInt(), static_cast<int64_t>(k)) << n << " keys and a layer, key " << k;
    }
  }
}

TEST(Dicts, PutOfExistingKeyKeepsItsPosition) {
  DictValueArena arena;
  auto d = flatDict(arena, 3);
  EXPECT_TRUE(d->put("k0", S("new")));
  EXPECT_EQ(keysInOrder(*d), (std::vector<std::string>{"k0", "k1", "k2"}));
  EXPECT_EQ(asString(*d->get("k0"))->text(), "new");
}

TEST(Dicts, AssocLayersUpToDepthFifteenThenFlattens) {
  DictValueArena arena;
  Ref<DictValue> d = flatDict(arena, 1);
  for (int i = 0; i < 14; ++i) d = dictAssoc(arena, d, "n" + std::to_string(i), I(i));
  EXPECT_EQ(d->depth(), 14);
  d = dictAssoc(arena, d, "n14", I(14));
  EXPECT_EQ(d->depth(), 15);
  EXPECT_EQ(d->len(), 16u);
  Ref<DictValue> flat = dictAssoc(arena, d, "k0", I(100));  // existing key
  EXPECT_EQ(flat->depth(), 0);
  EXPECT_FALSE(flat->base());
  EXPECT_EQ(flat->len(), 16u);
  EXPECT_EQ(flat->form(), DictValue::Form::MediumBlock);
  EXPECT_EQ(flat->get("k0")->asInt(), 100);
  EXPECT_EQ(keysInOrder(*flat).front(), "k0");  // order of first appearance from the bottom
  EXPECT_EQ(keysInOrder(*flat).back(), "n14");
}

TEST(Dicts, AssocOfTheTwoHundredFiftySixthKeyGivesAMap) {
  DictValueArena arena;
  Ref<DictValue> d = flatDict(arena, 255 - 10);
  arena.allocate(0)->shareTrieOf(*d);  // a trie below (a table takes more layers)
  for (int i = 0; i < 10; ++i) d = dictAssoc(arena, d, "extra" + std::to_string(i), I(i));
  EXPECT_EQ(d->len(), 255u);
  EXPECT_GT(d->depth(), 0);
  Ref<DictValue> flat = dictAssoc(arena, d, "one-more", I(1));
  EXPECT_EQ(flat->depth(), 0);
  EXPECT_EQ(flat->form(), DictValue::Form::Map);
  EXPECT_EQ(flat->len(), 256u);
}

TEST(Dicts, LayerOverridingAKeyKeepsTheLength) {
  DictValueArena arena;
  auto base = flatDict(arena, 3);
  auto layer = dictAssoc(arena, base, "k1", S("x"));
  EXPECT_EQ(layer->len(), base->len());
  EXPECT_EQ(asString(*layer->get("k1"))->text(), "x");
  EXPECT_EQ(base->get("k1")->asInt(), 1);  // the source is unchanged
  // each visits the base first, so the top entry comes last.
  std::vector<std::string> keys = keysInOrder(*layer);
  EXPECT_EQ(keys, (std::vector<std::string>{"k0", "k1", "k2", "k1"}));
}

TEST(Dicts, MergeReusesOnlyAFreshUnsharedRightHandSide) {
  DictValueArena arena;
  auto left = flatDict(arena, 3);
  auto fresh = arena.allocate(1);
  fresh->put("z", I(9));
  DictValue* freshAddress = fresh.get();
  auto merged = dictMerge(arena, left, std::move(fresh), true);
  EXPECT_EQ(merged.get(), freshAddress);
  EXPECT_EQ(merged->base(), left.get());
  EXPECT_EQ(merged->len(), 4u);

  // A right-hand dictionary that someone else still holds is never changed.
  auto held = arena.allocate(1);
  held->put("z", I(9));
  auto merged2 = dictMerge(arena, left, held, true);
  EXPECT_NE(merged2.get(), held.get());
  EXPECT_FALSE(held->base());
  EXPECT_EQ(merged2->len(), 4u);

  // Large right-hand sides give a flat merge, right-hand values winning.
  auto big = flatDict(arena, 6);
  big->put("k0", S("right"));
  auto flat = dictMerge(arena, left, big, false);
  EXPECT_EQ(flat->depth(), 0);
  EXPECT_EQ(flat->len(), 6u);
  EXPECT_EQ(asString(*flat->get("k0"))->text(), "right");
}

// A get followed by a put of the same key (a counting update) writes the
// entry the get found, but only while no other dictionary can reach it:
// a trie shared before the get, or after it, keeps the other holder's
// value; puts of other keys in between, new keys that move entries, and a
// missing key all take the ordinary way.
TEST(Dicts, AnUpdateAfterAGetWritesOnlyAnEntryNoOtherDictionaryReaches) {
  struct Case {
    const char* name;
    bool shareBeforeGet;
    bool shareAfterGet;
    const char* between;  // a key put between the get and the update, or null
  };
  const Case cases[] = {
      {"alone", false, false, nullptr},
      {"shared before the get", true, false, nullptr},
      {"shared after the get", false, true, nullptr},
      {"another key updated in between", false, false, "k7"},
      {"a new key put in between", false, false, "fresh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DictValueArena arena;
    auto d = flatDict(arena, 300);
    ASSERT_EQ(d->form(), DictValue::Form::Map);
    Ref<DictValue> other;
    auto share = [&] {
      other = arena.allocate(0);
      other->shareTrieOf(*d);
    };
    if (c.shareBeforeGet) share();
    ASSERT_EQ(d->get("k5")->asInt(), 5);
    if (c.shareAfterGet) share();
    if (c.between) d->put(c.between, I(-1));
    EXPECT_TRUE(d->put("k5", I(50)));
    EXPECT_EQ(d->get("k5")->asInt(), 50);
    EXPECT_EQ(d->get("k6")->asInt(), 6);
    if (c.between) EXPECT_EQ(d->get(c.between)->asInt(), -1);
    if (other) {
      EXPECT_EQ(other->get("k5")->asInt(), 5);
      EXPECT_EQ(other->len(), 300u);
    }
    EXPECT_EQ(d->get("missing"), nullptr);
    EXPECT_FALSE(d->put("missing", I(1)));
    EXPECT_EQ(d->get("missing")->asInt(), 1);
    EXPECT_EQ(d->get("k5")->asInt(), 50);
  }
}

TEST(Dicts, PreallocatedBlockServesTheFirstDictionaries) {
  DictValueArena arena(2);
  auto a = arena.allocate(3);
  auto b = arena.allocate(20);
  arena.allocate(0);
  EXPECT_EQ(a->form(), DictValue::Form::SmallTail);
  EXPECT_EQ(b->form(), DictValue::Form::Map);
  EXPECT_EQ(arena.handedOut(), 3u);
}

// Every version of a dictionary grown one key at a time through updates of
// shared versions, across the sizes where the form changes (inline, blocks,
// layers, the trie and its deeper levels): each kept version holds exactly
// its own keys and values, whatever was built on top of it later.
TEST(Dicts, EveryKeptVersionHoldsExactlyItsKeys) {
  DictValueArena arena;
  Ref<DictValue> d = arena.allocate(0);
  std::vector<std::pair<size_t, Ref<DictValue>>> kept;
  const size_t keepAt[] = {1, 2, 3, 4, 5, 16, 17, 18, 255, 256, 257, 1000, 1024, 1025, 4000};
  size_t next = 0;
  for (size_t i = 0; i < 4000; ++i) {
    d = dictAssoc(arena, d, "key" + std::to_string(i), I(static_cast<int64_t>(i)));
    if (next < std::size(keepAt) && i + 1 == keepAt[next]) {
      kept.emplace_back(i + 1, d);
      ++next;
    }
    if (i % 7 == 3) d = dictAssoc(arena, d, "key0", I(-static_cast<int64_t>(i)));  // overwrite an old key
  }
  for (const auto& [size, version] : kept) {
    SCOPED_TRACE(size);
    EXPECT_EQ(version->len(), size);
    EXPECT_EQ(version->get("key" + std::to_string(size - 1))->asInt(), static_cast<int64_t>(size - 1));
    EXPECT_EQ(version->get("key" + std::to_string(size)), nullptr);
    size_t seen = 0;
    std::set<std::string> distinct;
    version->each([&](std::string_view k, const Value&) {
      ++seen;
      distinct.emplace(k);
    });
    EXPECT_EQ(distinct.size(), size);
    EXPECT_GE(seen, size);
  }
  // key0 of a kept version is the value it had then: 0 up to size 4 (kept
  // before the first overwrite, at i = 3), -3 at size 5, the last overwrite
  // (i = 3993) at the end.
  EXPECT_EQ(kept[3].second->get("key0")->asInt(), 0);
  EXPECT_EQ(kept[4].second->get("key0")->asInt(), -3);
  EXPECT_EQ(d->get("key0")->asInt(), -3993);
}

// A version held while another is updated in place, at the sizes where
// the trie changes: a node's room doubles (2, 3, 5, 9, 17 keys), the root
// fills (33), a level is added (1,025 and some 33,000 keys). The updated
// version doubles with new keys and overwrites every third old one; the
// held one keeps exactly its keys, values and order, and the updated one
// holds every key once with its latest value.
TEST(Dicts, AHeldTrieStaysIntactWhileAnotherVersionGrowsInPlace) {
  const auto key = [](size_t i) { return "k" + std::to_string(i); };
  const auto insert = [&](Ref<TrieNode>& root, size_t i, int64_t v) {
    return trieInsert(root, trieHash(key(i)), key(i), I(v));
  };
  const auto inOrder = [](const TrieNode* root) {
    std::vector<std::string> keys;
    trieEach(root, [&](std::string_view k, const Value&) { keys.emplace_back(k); });
    return keys;
  };
  for (size_t n : {1, 2, 3, 5, 9, 17, 33, 100, 1025, 5000, 33000}) {
    SCOPED_TRACE(n);
    Ref<TrieNode> root;
    for (size_t i = 0; i < n; ++i) ASSERT_FALSE(insert(root, i, static_cast<int64_t>(i)));
    const Ref<TrieNode> held = root;
    const std::vector<std::string> order = inOrder(held.get());
    for (size_t i = n; i < 2 * n; ++i) EXPECT_FALSE(insert(root, i, static_cast<int64_t>(i)));
    for (size_t i = 0; i < n; i += 3) EXPECT_TRUE(insert(root, i, -static_cast<int64_t>(i)));
    EXPECT_EQ(inOrder(held.get()), order);
    for (size_t i = 0; i < 2 * n; ++i) {
      const Value* now = trieFind(root.get(), trieHash(key(i)), key(i));
      ASSERT_NE(now, nullptr) << key(i);
      EXPECT_EQ(now->asInt(), i < n && i % 3 == 0 ? -static_cast<int64_t>(i) : static_cast<int64_t>(i)) << key(i);
      const Value* then = trieFind(held.get(), trieHash(key(i)), key(i));
      if (i >= n) {
        EXPECT_EQ(then, nullptr) << key(i);
      } else {
        ASSERT_NE(then, nullptr) << key(i);
        EXPECT_EQ(then->asInt(), static_cast<int64_t>(i)) << key(i);
      }
    }
    const std::vector<std::string> all = inOrder(root.get());
    EXPECT_EQ(all.size(), 2 * n);
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 2 * n);
  }
}

// Keys whose hashes agree in every bit, or in all but the highest ones,
// reach the trie's collision nodes and its deepest level.
// The trie's own hash gives the library's values: the order of entries,
// which a message may show, must not move. Every tail length, long keys and
// bytes past 0x7f (the tail is read unsigned).
TEST(Dicts, TrieHashIsTheLibraryStringHash) {
  std::string key;
  for (size_t n = 0; n <= 40; ++n) {
    for (unsigned char first : {0x00, 0x41, 0x7f, 0x80, 0xff}) {
      key.assign(n, '\0');
      for (size_t i = 0; i < n; ++i) key[i] = static_cast<char>(first + 37 * i);
      EXPECT_EQ(trieHash(key), std::hash<std::string_view>{}(key)) << n << " " << int(first);
    }
  }
}

TEST(Dicts, TrieKeepsKeysWhoseHashesCollide) {
  struct Case {
    const char* name;
    uint64_t hash;
  };
  const Case cases[] = {{"a", 0x1234}, {"b", 0x1234}, {"c", 0x1234}, {"d", 0x1234 | (1ull << 63)},
                        {"e", 0x1234 | (1ull << 62)}, {"f", 0x1235}};
  Ref<TrieNode> root;
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_FALSE(trieInsert(root, cases[i].hash, cases[i].name, I(static_cast<int64_t>(i))));
  Ref<TrieNode> before = root;  // held: the next insert must copy its path
  EXPECT_TRUE(trieInsert(root, 0x1234, "b", I(100)));
  EXPECT_NE(root.get(), before.get());
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(trieFind(before.get(), cases[i].hash, cases[i].name)->asInt(), static_cast<int64_t>(i));
    EXPECT_EQ(trieFind(root.get(), cases[i].hash, cases[i].name)->asInt(), i == 1 ? 100 : static_cast<int64_t>(i));
  }
  EXPECT_EQ(trieFind(root.get(), 0x1234, "z"), nullptr);
  size_t n = 0;
  trieEach(root.get(), [&](std::string_view, const Value&) { ++n; });
  EXPECT_EQ(n, std::size(cases));
  // Nothing else holds the new root now: an update changes it in place.
  TrieNode* address = root.get();
  EXPECT_FALSE(trieInsert(root, 0x9999, "g", I(7)));
  EXPECT_EQ(root.get(), address);
}

}  // namespace
}  // namespace tavrine::value
