/*
 * Checks the functions through which a host reads and builds values: compacting tagged
 * dictionaries, reading variants, records and dictionaries into plain form, comparing models and
 * caching public forms. Compaction takes a flat list of alternating keys and values plus the
 * arenas for the result. Its tests keep three outcomes apart: a compact value, a compact value
 * marked invalid, and no value at all. Plain forms are recognised by object kind, such as a List
 * where an int vector went in.
 */
#include "value/host_access.h"

#include <gtest/gtest.h>

#include "helpers.h"
#include "value/collection.h"
#include "value/registers.h"
#include "value/replacement.h"
#include "value/tagged_dicts.h"
#include "value/vectors.h"

namespace tavrine::value {
namespace {

using namespace testing;

// Flattens pairs to key, value, key, value: the pair n and 1 gives the string n, then 1. Order and
// duplicates are kept, unlike in the Dict helpers D and M.
std::vector<Value> entries(std::initializer_list<std::pair<std::string, Value>> pairs) {
  std::vector<Value> out;
  for (const auto& [k, v] : pairs) {
    out.push_back(S(k));
    out.push_back(v);
  }
  return out;
}

TEST(CompactDictionaries, TerminalShapes) {
  TerminalValueArena terminals;
  WorkspaceLayoutArena workspaces;
  auto compact = [&](const std::vector<Value>& e) { return compactTerminalDictionary(e, terminals, workspaces); };
  Value draws = ownedCollectionRegister(L({}));
  auto term = compact(entries({{"$tavrine", S("terminal")}, {"width", I(80)}, {"height", I(24)}, {"draws", draws}}));
  ASSERT_TRUE(term);
  const TerminalValue* t = TerminalValueOf(*term);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->valid);
  EXPECT_EQ(t->width, 80);
  EXPECT_EQ(t->draws.Len(), 0u);

  // A wrong type for a known key still compacts, with valid set to false; the extra key below is
  // declined outright instead.
  auto bad = compact(entries({{"$tavrine", S("terminal")}, {"width", I(80)}, {"height", S("24")}, {"draws", draws}}));
  ASSERT_TRUE(bad);
  EXPECT_FALSE(TerminalValueOf(*bad)->valid);
  EXPECT_FALSE(compact(entries({{"$tavrine", S("terminal")}, {"width", I(80)}, {"height", I(24)}, {"draws", draws},
                                {"extra", I(1)}})));
  // Differs from the accepted pane below in two ways: title comes before id, and content is nil.
  EXPECT_FALSE(compact(entries({{"$tavrine", S("terminal-pane")}, {"title", S("t")}, {"id", S("i")},
                                {"content", Value()}})));
  auto pane = compact(entries({{"$tavrine", S("terminal-pane")}, {"id", S("i")}, {"title", S("t")},
                               {"content", makeIntVector({1})}}));
  ASSERT_TRUE(pane && TerminalPaneValue(*pane));
  EXPECT_TRUE(TerminalPaneValue(*pane)->content.is(ObjectKind::List));  // plain form
  // A split takes the compact pane as its first half, and a nil second half still counts as valid.
  auto split = compact(entries({{"$tavrine", S("terminal-split")}, {"direction", S("row")}, {"size", I(3)},
                                {"first", *pane}, {"second", Value()}}));
  ASSERT_TRUE(split && TerminalSplitValue(*split));
  EXPECT_TRUE(TerminalSplitValue(*split)->valid);
}

TEST(CompactDictionaries, KeyedViewsAndSequences) {
  ViewWrapperArena arena;
  auto keyed = compactViewWrapperDictionary(entries({{"$tavrine", S("keyed-views")}, {"key", I(3)},
                                                     {"value", S("v")}}),
                                            arena);
  ASSERT_TRUE(keyed);
  auto item = KeyedViewValue(*keyed);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->key.asInt(), 3);
  // The only change from the accepted entries is the capital K, so key names are case-sensitive.
  EXPECT_FALSE(compactViewWrapperDictionary(
      entries({{"$tavrine", S("keyed-views")}, {"Key", I(3)}, {"value", S("v")}}), arena));

  auto seq = compactViewWrapperDictionary(
      entries({{"$tavrine", S("keyed-sequence")}, {"items", ownedCollectionRegister(L({*keyed}))}}), arena);
  ASSERT_TRUE(seq);
  auto reader = InspectKeyedSequence(*seq);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->Count(), 1u);
  EXPECT_EQ(reader->ItemAt(0)->key.asInt(), 3);

  // A wrapper the host still holds survives the next run's reuse of its slot.
  arena.reset();
  // keyed holds its reference across reset(), so the arena must give this wrapper another object;
  // reusing the old one would turn the key read below from 3 into 4.
  auto next = compactViewWrapperDictionary(entries({{"$tavrine", S("keyed-views")}, {"key", I(4)},
                                                    {"value", S("w")}}),
                                           arena);
  EXPECT_NE(next->object(), keyed->object());
  EXPECT_EQ(KeyedViewValue(*keyed)->key.asInt(), 3);
}

TEST(HostAccess, ResultsVariantsAndRecords) {
  auto ok = ResultValue(variant("Result", "Ok", I(5)));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->caseName, "Ok");
  EXPECT_EQ(ok->payload.asInt(), 5);
  // Both the type name Result and a payload are required: Option with an Ok case fails the first,
  // and a bare Ok the second.
  EXPECT_FALSE(ResultValue(variant("Option", "Ok", I(5))));
  EXPECT_FALSE(ResultValue(variant("Result", "Ok")));
  auto v = VariantValue(variant("Option", "Some", makeIntVector({1})));
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->payload.is(ObjectKind::List));

  Value r = record("P", {{"v", makeIntVector({1})}, {"d", Value::object(make<DictValue>(0))}});
  EXPECT_EQ(*RecordType(r), "P");
  Ref<Map> map = make<Map>();
  // stale is not a field of P, so it must be gone once the map has been filled from the record.
  map->entries["stale"] = I(1);
  Map* address = map.get();
  ASSERT_TRUE(RecordValueInto(r, map));
  EXPECT_EQ(map.get(), address);  // the caller's map is reused
  EXPECT_FALSE(map->find("stale"));
  EXPECT_TRUE(map->find("v")->is(ObjectKind::List));
  ASSERT_TRUE(PublicRecordValueInto(r, map));
  EXPECT_TRUE(map->find("d")->is(ObjectKind::Map));

  Value fresh = NewRecordValue("Q", {{"a", I(1)}, {"b", L({})}});
  EXPECT_EQ(asRecord(fresh)->get("a")->asInt(), 1);
  EXPECT_TRUE(asRecord(fresh)->compact());
}

TEST(HostAccess, DictionariesAndInspection) {
  auto d = make<DictValue>(2);
  d->put("$tavrine", S("command"));
  d->put("n", I(1));
  EXPECT_TRUE(InspectDict(Value::object(d)).isCommand);
  auto plain = make<DictValue>(1);
  plain->put("x", I(1));
  DictInspection i = InspectDict(Value::object(plain));
  EXPECT_TRUE(i.isDict);
  EXPECT_FALSE(i.isCommand);
  i = InspectDict(M({{"$tavrine", S("command")}}));
  EXPECT_FALSE(i.isDict);

  Ref<Map> map;
  EXPECT_FALSE(DictValueInto(M({}), map));  // a plain map is used as it stands
  // The temporary arena is destroyed at the end of this statement, so layered must stay usable
  // through its own reference.
  auto layered = dictAssoc(*std::make_unique<DictValueArena>(), plain, "x", I(2));
  ASSERT_TRUE(DictValueInto(Value::object(layered), map));
  EXPECT_EQ(map->find("x")->asInt(), 2);  // the later layer wins
}

TEST(HostAccess, CompactModelEquality) {
  auto a = make<DictValue>(2);
  a->put("n", I(1));
  a->put("v", makeIntVector({1, 2}));
  auto b = make<DictValue>(2);
  // Must equal a despite the reversed order, the List in place of an int vector and 1.0 in place
  // of 1.
  b->put("v", L({I(1), I(2)}));
  b->put("n", F(1.0));
  EXPECT_EQ(CompactModelsEqual(Value::object(a), Value::object(b)), std::optional<bool>(true));
  // This expects an empty optional, not false: the pair gets no verdict, unlike the records of two
  // types below.
  EXPECT_FALSE(CompactModelsEqual(Value::object(a), M({})));
  EXPECT_EQ(CompactModelsEqual(record("P", {}), record("Q", {})), std::optional<bool>(false));
  EXPECT_EQ(CompactModelsEqual(record("P", {{"x", I(1)}}), record("P", {{"x", I(1)}})), std::optional<bool>(true));
  auto layer = dictAssoc(*std::make_unique<DictValueArena>(), a, "n", I(5));
  EXPECT_EQ(CompactModelsEqual(Value::object(layer), Value::object(b)), std::optional<bool>(false));

  Value ints = makeIntVector({1, 2, 3});
  EXPECT_TRUE(identicalAggregateRegisters(ints, ints));
  EXPECT_FALSE(identicalAggregateRegisters(ints, makeIntVector({1, 2, 3})));
  EXPECT_EQ(ValueTypeIdentity(Value()), "<nil>");
  EXPECT_EQ(ImmutableValueIdentity(Value::object(a)), a.get());
  EXPECT_EQ(ImmutableValueIdentity(L({})), nullptr);
}

TEST(PublicValueCacheTest, ReusesRecentAggregatesAndEvictsTheOldest) {
  PublicValueCache cache;
  EXPECT_TRUE(cache.materialize(I(7), true).identical(I(7)));
  EXPECT_TRUE(cache.materialize(I(1000), true).identical(cache.materialize(I(1000), true)));
  std::vector<Value> lists;
  for (int i = 0; i < 5; ++i) lists.push_back(ownedCollectionRegister(L({L({I(i)})})));
  // Holding firstPublic keeps its address taken, so a rebuilt form cannot land on it and upset the
  // eviction check below.
  Value firstPublic = cache.materialize(lists[0], true);
  EXPECT_EQ(cache.materialize(lists[0], true).object(), firstPublic.object());  // hit
  // Four more lists after the first must be enough to push it out, even though it was hit once in
  // between.
  for (int i = 1; i < 5; ++i) cache.materialize(lists[i], true);
  EXPECT_NE(cache.materialize(lists[0], true).object(), firstPublic.object());  // evicted
  EXPECT_FALSE(cache.aggregate(ownedCollectionRegister(L({}))));               // empty lists decline
  EXPECT_FALSE(cache.aggregate(valueRegister(L({I(1)}))));                     // so do borrowed ones

  Value rep = Value::object(newVectorReplacement(0, I(9), *collectionFromRegister(lists[1])));
  // A replacement is cached like a list, so the second call must return the same public object.
  Value repPublic = *cache.aggregate(rep);
  EXPECT_EQ(cache.aggregate(rep)->object(), repPublic.object());
}

}  // namespace
}  // namespace tavrine::value
