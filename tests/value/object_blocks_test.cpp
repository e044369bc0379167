// Freed object blocks are handed out again: a block must never go to two
// live objects at once, must be large enough for every object it is given
// to, and must stay sound when objects die on a thread other than the one
// that made them (and after that thread has ended).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "value/object.h"
#include "value/plain.h"
#include "value/value.h"

namespace tavrine::value {
namespace {

// An object whose payload fills every byte past the header with its mark,
// so an overlap or a short block shows as a changed byte in a neighbour.
class Blob : public Object {
 public:
  Blob() : Object(ObjectKind::Other) {}
  virtual uint8_t mark() const = 0;
  virtual bool intact() const = 0;
};

template <size_t N>
class SizedBlob final : public Blob {
 public:
  explicit SizedBlob(uint8_t mark) : mark_(mark) { std::memset(bytes_, mark, N); }
  uint8_t mark() const override { return mark_; }
  bool intact() const override {
    for (unsigned char b : bytes_)
      if (b != mark_) return false;
    return true;
  }

 private:
  uint8_t mark_;
  unsigned char bytes_[N];
};

// Sizes on both sides of the 16-byte steps, and past the largest cached one.
Ref<Blob> makeBlob(size_t shape, uint8_t mark) {
  switch (shape % 9) {
    case 0: return Ref<Blob>::adopt(new SizedBlob<1>(mark));
    case 1: return Ref<Blob>::adopt(new SizedBlob<7>(mark));
    case 2: return Ref<Blob>::adopt(new SizedBlob<8>(mark));
    case 3: return Ref<Blob>::adopt(new SizedBlob<23>(mark));
    case 4: return Ref<Blob>::adopt(new SizedBlob<40>(mark));
    case 5: return Ref<Blob>::adopt(new SizedBlob<103>(mark));
    case 6: return Ref<Blob>::adopt(new SizedBlob<168>(mark));
    case 7: return Ref<Blob>::adopt(new SizedBlob<175>(mark));
    default: return Ref<Blob>::adopt(new SizedBlob<400>(mark));
  }
}

void expectAllIntact(const std::vector<Ref<Blob>>& live) {
  std::set<const Blob*> addresses;
  for (size_t i = 0; i < live.size(); ++i) {
    if (!live[i]) continue;
    EXPECT_TRUE(live[i]->intact()) << "object " << i << " was overwritten";
    EXPECT_TRUE(addresses.insert(live[i].get()).second) << "object " << i << " shares its block";
  }
}

TEST(ObjectBlocks, ReusedBlocksNeverOverlapLiveObjects) {
  std::vector<Ref<Blob>> live;
  for (size_t i = 0; i < 400; ++i) live.push_back(makeBlob(i, static_cast<uint8_t>(i)));
  // Free in an order unlike the making, then make objects of other sizes
  // into the freed blocks.
  for (size_t i = 0; i < live.size(); i += 3) live[i] = nullptr;
  for (size_t i = 1; i < live.size(); i += 7) live[i] = nullptr;
  for (size_t i = 0; i < live.size(); ++i)
    if (!live[i]) live[i] = makeBlob(i * 5 + 1, static_cast<uint8_t>(255 - i));
  expectAllIntact(live);
}

TEST(ObjectBlocks, ObjectsDyingOnAnotherThreadStaySound) {
  std::vector<Ref<Blob>> made;
  for (size_t i = 0; i < 300; ++i) made.push_back(makeBlob(i, static_cast<uint8_t>(i)));
  // A thread frees what this one made, makes its own, and ends holding
  // some of them: those die here after its cache is gone.
  std::vector<Ref<Blob>> fromThread;
  std::thread worker([&] {
    for (size_t i = 0; i < made.size(); i += 2) made[i] = nullptr;
    for (size_t i = 0; i < 200; ++i) fromThread.push_back(makeBlob(i + 3, static_cast<uint8_t>(i + 100)));
    for (size_t i = 0; i < fromThread.size(); i += 2) fromThread[i] = nullptr;
  });
  worker.join();
  expectAllIntact(made);
  expectAllIntact(fromThread);
  fromThread.clear();
  std::vector<Ref<Blob>> after;
  for (size_t i = 0; i < 300; ++i) after.push_back(makeBlob(i + 4, static_cast<uint8_t>(i * 3)));
  expectAllIntact(made);
  expectAllIntact(after);
}

// The element arrays of vectors of values come from the same kept blocks:
// arrays of every size up to past the largest kept class, grown, copied,
// moved and freed on another thread, keep their own elements and let go of
// what they held.
TEST(ObjectBlocks, ValueArraysKeepTheirElements) {
  const Value text = makeString(std::string(40, 't'));  // counted: not held inline
  const uint32_t before = text.object()->referenceCount();
  std::vector<std::vector<Value>> arrays;
  for (size_t n = 0; n <= 40; ++n) {
    std::vector<Value> a;
    for (size_t i = 0; i < n; ++i) a.push_back(i % 2 ? text : Value::integer(static_cast<int64_t>(n * 100 + i)));
    arrays.push_back(a);             // a copy of exactly n elements
    arrays.push_back(std::move(a));  // the grown one itself
  }
  auto expectIntact = [&] {
    for (size_t k = 0; k < arrays.size(); ++k) {
      const size_t n = k / 2;
      ASSERT_EQ(arrays[k].size(), n);
      for (size_t i = 0; i < n; ++i) {
        if (i % 2) EXPECT_TRUE(arrays[k][i].refersTo(text.object())) << n << " " << i;
        else EXPECT_EQ(arrays[k][i].asInt(), static_cast<int64_t>(n * 100 + i)) << n << " " << i;
      }
    }
  };
  expectIntact();
  // Half of them die on a thread that then makes arrays of its own.
  std::thread worker([&] {
    for (size_t k = 0; k < arrays.size(); k += 2) arrays[k] = std::vector<Value>();
    std::vector<std::vector<Value>> own;
    for (size_t n = 1; n <= 40; ++n) own.emplace_back(n, Value::integer(7));
  });
  worker.join();
  for (size_t k = 0; k < arrays.size(); k += 2)
    for (size_t i = 0; i < k / 2; ++i)
      arrays[k].push_back(i % 2 ? text : Value::integer(static_cast<int64_t>((k / 2) * 100 + i)));
  expectIntact();
  arrays.clear();
  EXPECT_EQ(text.object()->referenceCount(), before);
}

}  // namespace
}  // namespace tavrine::value
