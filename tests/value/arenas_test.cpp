/*
 * Checks the storage that one run leaves for the next: integer vector slots, register arrays,
 * collection operation records and the slots of a view run. An arena hands out slots in order
 * until reset() starts again from the first, and an object still held elsewhere must survive that
 * untouched. The tests therefore drop their own references before a reset when they expect reuse,
 * and keep one when they expect a new object. Equal addresses prove reuse. The pools of integer
 * lists lie outside the arena, so their counts are compared with an earlier reading.
 */
#include <gtest/gtest.h>

#include "helpers.h"
#include "value/frames.h"
#include "value/pools.h"
#include "value/transient.h"

namespace tavrine::value {
namespace {

using namespace testing;

TEST(TransientVectors, SlotsTakePowerOfTwoLists) {
  TransientVectorArena arena;
  Ref<IntVector> empty = arena.integerSlot(0);
  EXPECT_EQ(empty->size(), 0u);
  EXPECT_EQ(arena.count(), 0u);  // no slot used
  // The returned references are dropped at once, yet each call still takes a new slot: slots come
  // back at reset(), not when their holder goes.
  arena.integerSlot(5);
  arena.integerSlot(8);
  arena.integerSlot(9);
  EXPECT_EQ(arena.slotCapacity(0), 8u);
  EXPECT_EQ(arena.slotCapacity(1), 8u);
  EXPECT_EQ(arena.slotCapacity(2), 16u);
  for (int i = 0; i < 6; ++i) arena.integerSlot(1);
  EXPECT_EQ(arena.count(), 9u);  // the ninth range takes a slot past the first eight

  // Past the largest pooled class the list is made on its own.
  EXPECT_EQ(arena.integerSlot((size_t{1} << 20) + 1)->size(), (size_t{1} << 20) + 1);
  // Nine slots were in use, so this list sits at index 9; its length of 2^20 + 1 is still rounded
  // up to the next power of two.
  EXPECT_EQ(arena.slotCapacity(9), size_t{1} << 21);
}

TEST(TransientVectors, ResetReusesFreeSlotsButNeverAnEscapedOne) {
  TransientVectorArena arena;
  Ref<IntVector> first = arena.integerSlot(4);
  first->storage() = {1, 2, 3, 4};
  // Elements written straight into storage() are followed by sync() before items() is read.
  first->sync();
  const int64_t* storage = first->items().data();
  Value escaped = Value::object(first);  // e.g. kept by the host
  first = nullptr;
  arena.reset();
  Ref<IntVector> next = arena.integerSlot(4);
  next->storage() = {9, 9, 9, 9};
  next->sync();
  EXPECT_NE(next.get(), escaped.object());
  EXPECT_EQ(asIntVector(escaped)->items()[0], 1);
  EXPECT_EQ(asIntVector(escaped)->items().data(), storage);

  // A slot nobody else holds is reused with its list.
  const int64_t* reused = next->items().data();
  next = nullptr;
  arena.reset();
  EXPECT_EQ(arena.integerSlot(3)->items().data(), reused);
}

TEST(TransientVectors, ReleaseReturnsListsToThePools) {
  TransientVectorArena arena;
  arena.integerSlot(16);
  // The argument is an exponent, not a length: class 4 holds lists of 2^4 = 16 integers, and class
  // 3 below those of 8.
  size_t before = pooledIntegerLists(4);
  arena.release();
  EXPECT_EQ(pooledIntegerLists(4), before + 1);
  EXPECT_EQ(arena.count(), 0u);
  std::vector<int64_t> odd;
  odd.reserve(12);
  size_t before3 = pooledIntegerLists(3);
  releaseTransientIntegerVector(std::move(odd));  // not a power of two: dropped
  EXPECT_EQ(pooledIntegerLists(3), before3);
  std::vector<int64_t> list = takePooledIntegers(4);
  EXPECT_EQ(list.capacity(), 16u);
  EXPECT_TRUE(list.empty());
}

TEST(RegisterPools, ArraysComeBackClearedAndBounded) {
  FrameRegisterPool pool;
  RegisterArray a = pool.take(12);
  // A value left in a returned array would stay alive in the pool and show up in the next frame's
  // registers.
  a[0] = S("held");
  pool.release(std::move(a));
  RegisterArray again = pool.take(12);
  EXPECT_TRUE(again[0].isNil());
  pool.release(std::move(again));
  std::vector<RegisterArray> many;
  // All nine are held at once; releasing each before the next take would pass the same array
  // around and never reach the limit of eight.
  for (int i = 0; i < 9; ++i) many.push_back(pool.take(12));
  for (auto& r : many) pool.release(std::move(r));
  EXPECT_EQ(pool.freeCount(12), 8u);  // the ninth is dropped
  pool.release(RegisterArray{std::make_unique<Value[]>(300), 300});
  EXPECT_EQ(pool.freeCount(300), 0u);

  auto shared = acquireFrameRegisterPool();
  ASSERT_TRUE(shared);
  releaseFrameRegisterPool(std::move(shared));

  Frame f = newFrame(pool, 3, nullptr, 4, 2);
  EXPECT_EQ(f.registers.size, 4u);
  EXPECT_EQ(f.pc, 0u);
  EXPECT_EQ(f.initializes, -1);
  f.set(0, makeFunctionValue(1, {}));
  EXPECT_TRUE(f.registers[0].isFunctionMarker());
}

TEST(CollectionOperations, RecycledRecordsStartEmpty) {
  CollectionOperation op;
  op.op = 7;
  op.accumulator = S("acc");
  op.index = 3;
  auto record = retainedCollectionOperation(std::move(op));
  EXPECT_EQ(record->index, 3u);
  releaseCollectionOperation(std::move(record));
  auto fresh = retainedCollectionOperation(CollectionOperation());
  EXPECT_EQ(fresh->op, 0);
  EXPECT_TRUE(fresh->accumulator.isNil());
  releaseCollectionOperation(std::move(fresh));
}

TEST(TransientViewArena, ResetKeepsEscapedValuesIntact) {
  TransientViewExecutionArena arena;
  Ref<ViewAssemblyVector> vec = allocateElements(arena.vectors, 3);
  for (size_t i = 0; i < 3; ++i) vec->set(i, I(static_cast<int64_t>(i)));
  Value kept = Value::object(vec);  // the host still reads this render
  Ref<CapturedFunction> closure = allocateClosure(arena.functions, 5);
  EXPECT_EQ(closure->captures.size(), 5u);
  closure = nullptr;
  vec = nullptr;
  arena.reset();
  Ref<ViewAssemblyVector> next = allocateElements(arena.vectors, 1);
  EXPECT_NE(next.get(), kept.object());
  EXPECT_EQ(kept.as<ViewAssemblyVector>()->count, 3u);
  EXPECT_EQ(kept.as<ViewAssemblyVector>()->at(2).asInt(), 2);

  // A closure slot nobody holds is reused, emptied, keeping its list's room.
  Ref<CapturedFunction> reused = allocateClosure(arena.functions, 2);
  EXPECT_TRUE(reused->captures.empty());
  EXPECT_GE(reused->captures.capacity(), 5u);
  EXPECT_EQ(reused->count, 2);
}

TEST(TransientViewArena, CacheSlotsPerRun) {
  TransientViewExecutionArena arena;
  int slots = 0;
  while (arena.stringifySlot()) ++slots;
  EXPECT_EQ(slots, 32);
  // The loop above used up the slots and a further call gives null, so the reset has to come
  // before this one.
  TransientStringify* first = (arena.reset(), arena.stringifySlot());
  first->input = 7;
  first->result = S("7");
  arena.reset();
  TransientStringify* again = arena.stringifySlot();
  EXPECT_EQ(again, first);  // the n-th conversion meets the n-th slot of the last run
  // Reset rewinds the slots without clearing them, so a caller must compare the input before using
  // the stored result.
  EXPECT_EQ(again->input, 7);

  int concats = 0;
  while (arena.concatSlot()) ++concats;
  EXPECT_EQ(concats, 16);
  std::vector<std::string_view> pieces = {"ab", "c"};
  EXPECT_TRUE(concatMatches(S("abc"), pieces));
  EXPECT_FALSE(concatMatches(S("abd"), pieces));
  EXPECT_FALSE(concatMatches(S("ab"), pieces));

  int frames = 0;
  while (arena.rayFrameSlot()) ++frames;
  EXPECT_EQ(frames, 4);
}

TEST(TransientViewArena, StringSlicesShareBytesAndCache) {
  TransientViewExecutionArena arena;
  Value source = S("h\u00e9llo");
  Value el = arena.sliceString(source, 1, 3);
  EXPECT_EQ(asString(el)->text(), "\u00e9l");
  EXPECT_EQ(asString(el)->text().data(), asString(source)->text().data() + 1);
  EXPECT_EQ(asString(arena.sliceString(source, 3, 3))->text(), "");
  // An end past the last character is cut back to it.
  EXPECT_EQ(asString(arena.sliceString(source, 4, 10))->text(), "o");
  arena.reset();
  // The source is a new string object here, so the hit comes from comparing bytes, not identity.
  Value cached = arena.sliceString(S("h\u00e9llo"), 1, 3);  // same bytes, same bounds
  EXPECT_EQ(cached.object(), el.object());
  // With the cached slice, these 15 fill the 16 slots; the next one must still be correct without
  // one.
  for (int i = 0; i < 15; ++i) arena.sliceString(source, 0, 1);
  Value uncached = arena.sliceString(source, 0, 1);  // the 17th slice has no slot
  EXPECT_EQ(asString(uncached)->text(), "h");
  // The invalid byte counts as one character. The literal is split because \xffb would be read as
  // a single escape.
  EXPECT_EQ(asString(arena.sliceString(S("a\xff" "b"), 1, 2))->text(), "\xff");  // invalid bytes kept
}

}  // namespace
}  // namespace tavrine::value
