#include "value/dicts.h"

#include <gtest/gtest.h>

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

TEST(Dicts, PreallocatedBlockServesTheFirstDictionaries) {
  DictValueArena arena(2);
  auto a = arena.allocate(3);
  auto b = arena.allocate(20);
  arena.allocate(0);
  EXPECT_EQ(a->form(), DictValue::Form::SmallTail);
  EXPECT_EQ(b->form(), DictValue::Form::Map);
  EXPECT_EQ(arena.handedOut(), 3u);
}

}  // namespace
}  // namespace tavrine::value
