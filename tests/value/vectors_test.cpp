/*
 * Exercises how collections are read, built, replaced, sliced and joined, and above all when they
 * may share memory. A register Value is opened as a CollectionValues view, a VectorBuilder or a
 * VectorReplacement makes a new collection from that view, and the result goes back into a
 * register. Data pointers and object kinds are compared alongside contents, because a copy and a
 * shared array read the same. Many checks also confirm that the source keeps its old elements
 * after a new value has been derived from it.
 */
#include <gtest/gtest.h>

#include "fakes.h"
#include "value/builders.h"
#include "value/collection.h"
#include "value/registers.h"
#include "value/replacement.h"
#include "value/strings.h"
#include "value/vectors.h"

namespace tavrine::value {
namespace {

using namespace testing;

// Opens a register that the test expects to hold a collection. On failure it records the error and
// returns an empty view, so the calling test carries on without reading an absent result.
CollectionValues view(const Value& v) {
  auto c = collectionFromRegister(v);
  EXPECT_TRUE(c);
  return c ? std::move(*c) : CollectionValues();
}

TEST(Builders, StorageIsChosenByTheElements) {
  VectorBuilder strings(3, VectorStorage::Undecided);
  for (const char* s : {"a", "b", "c"}) strings.append(S(s));
  EXPECT_TRUE(isOwnedList(strings.registerValue()));  // not a String vector

  // Two Ints settle the undecided storage as Int; the Float then promotes it to a generic list.
  // The Ints already stored must stay Ints, since deep equality tells 1 from 1.0.
  VectorBuilder ints(3, VectorStorage::Undecided);
  ints.append(I(1));
  ints.append(I(2));
  EXPECT_EQ(ints.storage(), VectorStorage::Int);
  ints.append(F(2.5));
  Value mixed = ints.registerValue();
  ASSERT_TRUE(isOwnedList(mixed));
  EXPECT_TRUE(runtimeValuesEqual(materialize(mixed), L({I(1), I(2), F(2.5)})));

  // A String vector comes only from asking for String storage; the undecided builder above made a
  // list from the same kind of elements.
  Value sv = makeStringVector({S("x")});
  VectorBuilder append(2, VectorStorage::String);
  append.appendCollection(view(sv));
  append.append(S("y"));
  Value appended = append.registerValue();
  EXPECT_TRUE(appended.is(ObjectKind::StringVector));
  EXPECT_EQ(asStringVector(appended)->size(), 2u);

  // A builder for lazy JSON has no document of its own to point into, so its result is an ordinary
  // owned list, even when empty.
  VectorBuilder empty(0, VectorStorage::LazyJson);
  EXPECT_TRUE(isOwnedList(empty.registerValue()));
}

TEST(Builders, ReplaceKeepsOrPromotesStorage) {
  VectorBuilder b(3, VectorStorage::Int);
  b.appendCollection(view(makeIntVector({1, 2, 3})));
  // An Int fits the storage already chosen, so the result stays an Int vector. The String in the
  // second half does not, and turns the whole builder generic.
  b.replace(1, I(9));
  Value same = b.registerValue();
  ASSERT_TRUE(same.is(ObjectKind::IntVector));
  EXPECT_EQ(asIntVector(same)->items()[1], 9);

  VectorBuilder p(3, VectorStorage::Int);
  p.appendCollection(view(makeIntVector({1, 2, 3})));
  p.replace(2, S("x"));
  EXPECT_TRUE(runtimeValuesEqual(materialize(p.registerValue()), L({I(1), I(2), S("x")})));
}

// Replaces `index` of `vector` as VECTOR_REPLACE does: persistently when it
// can, else by copying.
Value replaceAt(const Value& vector, size_t index, const Value& value) {
  CollectionValues v = view(vector);
  // A null result means that a persistent replacement was refused. The fallback appends the whole
  // source first, because replace needs the index to be present already.
  if (auto r = newVectorReplacement(index, value, v)) return Value::object(r);
  VectorBuilder b(v.len(), v.storage);
  b.appendCollection(v);
  b.replace(index, value);
  return b.registerValue();
}

TEST(Replacements, ChainsAreBoundedAndRewritesDoNotDeepen) {
  Value base = ownedCollectionRegister(L({I(0), I(1), I(2), I(3), I(4), I(5), I(6), I(7), I(8), I(9)}));
  Value same = base;
  // Writing the same index again supersedes the earlier replacement instead of stacking on it:
  // after ten rounds the depth is still 1 and index 2 reads 100 + 9 = 109.
  for (int i = 0; i < 10; ++i) {
    same = replaceAt(same, 2, I(100 + i));
    ASSERT_TRUE(same.is(ObjectKind::VectorReplacement));
    EXPECT_EQ(same.as<VectorReplacement>()->depth, 1);
  }
  EXPECT_EQ(same.as<VectorReplacement>()->at(2).asInt(), 109);

  Value v = base;
  // Each new index adds a layer, so depth runs from 1 to 8. That is the most a chain may hold,
  // which bounds how many layers a read can pass through.
  for (int i = 0; i < 8; ++i) {
    v = replaceAt(v, i, I(-i));
    ASSERT_TRUE(v.is(ObjectKind::VectorReplacement));
    EXPECT_EQ(v.as<VectorReplacement>()->depth, i + 1);
  }
  Value ninth = replaceAt(v, 8, I(-8));
  ASSERT_TRUE(isOwnedList(ninth));  // copied into a new generic list
  EXPECT_TRUE(runtimeValuesEqual(
      materialize(ninth), L({I(0), I(-1), I(-2), I(-3), I(-4), I(-5), I(-6), I(-7), I(-8), I(9)})));
  // The copy starts a fresh chain, so the next replacement is persistent again with depth 1.
  Value tenth = replaceAt(ninth, 9, I(-9));
  ASSERT_TRUE(tenth.is(ObjectKind::VectorReplacement));
  EXPECT_EQ(tenth.as<VectorReplacement>()->depth, 1);
  // The base list never changed.
  EXPECT_TRUE(runtimeValuesEqual(materialize(base).as<List>()->items[0], I(0)));
  EXPECT_EQ(asList(base)->items[2].asInt(), 2);
}

TEST(Replacements, TypedAndBorrowedVectorsAreCopied) {
  EXPECT_TRUE(replaceAt(makeIntVector({1, 2}), 0, I(5)).is(ObjectKind::IntVector));
  EXPECT_TRUE(isOwnedList(replaceAt(valueRegister(L({I(1)})), 0, I(5))));  // borrowed list
  // Unlike the two vectors above, an owned String vector does take a persistent replacement; index
  // 0 is read through to the untouched source.
  Value sv = replaceAt(makeStringVector({S("a"), S("b")}), 1, S("c"));
  ASSERT_TRUE(sv.is(ObjectKind::VectorReplacement));
  EXPECT_TRUE(runtimeValuesEqual(materialize(sv), L({S("a"), S("c")})));
  EXPECT_EQ(asString(sv.as<VectorReplacement>()->at(0))->text(), "a");
}

TEST(CopyRange, IntRangesShareHalfOrMoreAndCopyLess) {
  Value ints = makeIntVector({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  // Of 10 elements, ranges of 9 and 5 point into the source array and a range of 4 gets its own.
  // Sharing keeps the whole source array alive, which a small range does not justify.
  CollectionValues v = view(ints);
  Value rest = v.copyRange(1, 10);
  Value five = v.copyRange(0, 5);
  Value four = v.copyRange(0, 4);
  // The range starts at index 1, so a shared array shows up as the source's pointer plus one
  // element.
  EXPECT_EQ(asIntVector(rest)->items().data(), asIntVector(ints)->items().data() + 1);
  EXPECT_EQ(asIntVector(five)->items().data(), asIntVector(ints)->items().data());
  EXPECT_NE(asIntVector(four)->items().data(), asIntVector(ints)->items().data());
  EXPECT_EQ(asIntVector(rest)->items()[8], 9);
  Value emptyRange = v.copyRange(3, 3);
  EXPECT_EQ(asIntVector(emptyRange)->size(), 0u);

  Value generic = ownedCollectionRegister(L({I(1), S("a"), I(3)}));
  Value part = view(generic).copyRange(1, 3);
  EXPECT_TRUE(runtimeValuesEqual(part, L({S("a"), I(3)})));
}

TEST(MovedBuilders, TakeOnlyUniquelyOwnedWholeStorage) {
  // A sub-range shares its source's memory: moving it would overwrite the
  // source, so it is refused, and so is the source while the range lives.
  Value source = makeIntVector({1, 2, 3, 4, 5, 6});
  Value range = view(source).copyRange(1, 6);
  // The range object has a single owner although its elements lie in the source's array, so the
  // object's count alone cannot decide whether it may be moved.
  ASSERT_TRUE(range.object()->uniquelyOwned());
  CollectionValues rangeView = view(range);
  EXPECT_FALSE(movedVectorBuilder(VectorStorage::Int, rangeView, std::move(range)));
  EXPECT_EQ(asIntVector(source)->items()[1], 2);
  rangeView = CollectionValues();
  CollectionValues sourceView = view(source);
  Value alias = source;  // the source is still reachable from elsewhere
  EXPECT_FALSE(movedVectorBuilder(VectorStorage::Int, sourceView, std::move(alias)));

  // A uniquely owned vector is taken over and overwritten from the front.
  Value own = makeIntVector({1, 2, 3});
  // Remembered before the move, so that the result can be shown to use the very same array.
  const int64_t* storage = asIntVector(own)->items().data();
  CollectionValues ownView = view(own);
  auto b = movedVectorBuilder(VectorStorage::Int, ownView, std::move(own));
  ASSERT_TRUE(b);
  // Reads and writes go through one array here. Each element is read before its own slot is
  // overwritten: after the first step the array holds 10, 2, 3 and index 1 still reads 2. A loop
  // that looked back at an earlier index would see the new value.
  for (size_t i = 0; i < ownView.len(); ++i) b->append(I(ownView.at(i).asInt() * 10));
  Value result = b->registerValue();
  EXPECT_EQ(asIntVector(result)->items().data(), storage);
  EXPECT_TRUE(runtimeValuesEqual(materialize(result), L({I(10), I(20), I(30)})));

  // Borrowed generic lists are never moved.
  Value borrowedList = valueRegister(L({I(1)}));
  CollectionValues bv = view(borrowedList);
  EXPECT_FALSE(movedVectorBuilder(VectorStorage::Generic, bv, std::move(borrowedList)));
}

TEST(MovedBuilders, PromotionKeepsTheTakenArrayReadable) {
  Value own = makeIntVector({1, 2, 3});
  CollectionValues v = view(own);
  auto b = movedVectorBuilder(VectorStorage::Int, v, std::move(own));
  ASSERT_TRUE(b);
  b->append(I(v.at(0).asInt()));
  b->append(S("two"));  // promotes to generic
  // The builder is generic by now, yet the view still has to read 3 from the Int array it took
  // over. Promotion must therefore not release that array while the view is in use.
  b->append(I(v.at(2).asInt()));
  EXPECT_TRUE(runtimeValuesEqual(materialize(b->registerValue()), L({I(1), S("two"), I(3)})));
}

TEST(Collections, ForeignForms) {
  // Packed integers are seen as Int storage but marked borrowed. That mark rules out both a
  // persistent replacement and a move, and makes even a full range a copy, where an owned Int
  // vector would have shared it.
  Value packed = Value::object(make<FakeLazyJson>(L({I(1), I(2)}), std::vector<int64_t>{1, 2}));
  CollectionValues p = view(packed);
  EXPECT_EQ(p.storage, VectorStorage::Int);
  EXPECT_TRUE(p.borrowed);
  EXPECT_FALSE(newVectorReplacement(0, I(5), p));
  Value pr = packed;
  EXPECT_FALSE(movedVectorBuilder(VectorStorage::Int, p, std::move(pr)));
  EXPECT_NE(asIntVector(p.copyRange(0, 2))->items().data(), p.integers.data());  // never shares document memory

  // The same fake without packed integers keeps the lazy JSON storage.
  Value lazy = Value::object(make<FakeLazyJson>(L({S("a"), I(2)})));
  CollectionValues l = view(lazy);
  EXPECT_EQ(l.storage, VectorStorage::LazyJson);
  EXPECT_EQ(l.len(), 2u);

  auto tokens = make<FakeTokenList>(std::vector<Ref<FakeToken>>{make<FakeToken>(0, "plain", "x")});
  CollectionValues t = view(Value::object(tokens));
  EXPECT_EQ(t.storage, VectorStorage::Tokens);
  EXPECT_TRUE(t.at(0).is(ObjectKind::SourceToken));

  Value frame = Value::object(make<FakeRayFrame>(L({I(1), F(0.5)})));
  CollectionValues f = view(frame);
  EXPECT_EQ(f.len(), 2u);
  EXPECT_TRUE(f.borrowed);
  // A map and a plain Int are not collections and give no view.
  EXPECT_FALSE(collectionFromRegister(M({})));
  EXPECT_FALSE(collectionFromRegister(I(1)));
}

TEST(Collections, AssignWritesOnlyThePayloadOverTheSameMarker) {
  // Goes from Int to Int, then to an object, then to a Float, so both the same-marker path and
  // changes of marker are covered, including overwriting a register that holds a String.
  Value dest = I(1);
  assignRegister(dest, I(5));
  EXPECT_EQ(dest.asInt(), 5);
  assignRegister(dest, S("x"));
  EXPECT_TRUE(dest.is(ObjectKind::String));
  assignRegister(dest, F(0.5));
  EXPECT_EQ(dest.asFloat(), 0.5);
}

TEST(Join, TextsAndFailures) {
  auto join = [](const Value& v, std::string_view sep) { return joinCollectionStrings(view(v), sep); };
  EXPECT_EQ(join(L({}), ",").text, "");
  EXPECT_EQ(join(L({S("a")}), ",").text, "a");
  EXPECT_EQ(join(makeStringVector({S("a"), S("b")}), ", ").text, "a, b");
  Value tokenString = Value::object(make<FakeTokenString>("t"));
  // A token string counts as text in a join even though it is not a String object.
  EXPECT_EQ(join(L({S("a"), tokenString}), "").text, "at");
  EXPECT_EQ(join(L({S("a"), I(1)}), ",").failure, JoinFailure::NotString);
  std::string half(kStringLimit / 2, 'x');
  // The two halves and one separator already exceed the limit by one byte, before the Int is
  // reached.
  JoinResult tooLong = join(L({S(half), S(half), I(1)}), "-");
  EXPECT_EQ(tooLong.failure, JoinFailure::TooLong);  // the first failing element decides
}

}  // namespace
}  // namespace tavrine::value
