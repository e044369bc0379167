#include "support/bounded_cache.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrine {
namespace {

using Cache = BoundedCache<std::string, int>;

struct Left {
  std::vector<std::pair<std::string, int>> values;
  auto sink() {
    return [this](const std::string& key, int& value) { values.emplace_back(key, value); };
  }
};

// Hashed, and found by a view of the key without making a string.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using HashedCache = BoundedCache<std::string, int, std::equal_to<>, TextHash>;

template <class C>
std::vector<std::string> keysOf(C& cache, const std::vector<std::string>& candidates) {
  std::vector<std::string> kept;
  for (const std::string& k : candidates)
    if (cache.find(k)) kept.push_back(k);
  return kept;
}

// A table of steps, each an insertion with its bytes, and what is kept and
// what left after it: the same for a cache in key order and a hashed one.
template <class C>
void evictsOldestFirstByCountAndBytes() {
  struct Step {
    std::string key;
    size_t bytes;
    std::vector<std::string> kept;
    std::vector<std::string> left;
  };
  const std::vector<std::string> all = {"a", "b", "c", "d", "e", "f"};
  C cache({.count = 3, .bytes = 100});
  const Step steps[] = {
      {"a", 10, {"a"}, {}},
      {"b", 10, {"a", "b"}, {}},
      {"c", 10, {"a", "b", "c"}, {}},
      {"d", 10, {"b", "c", "d"}, {"a"}},        // past the count
      {"e", 75, {"c", "d", "e"}, {"b"}},        // the count again: 95 bytes
      {"f", 20, {"e", "f"}, {"c", "d"}},        // past the bytes: the two oldest
      {"a", 500, {"a"}, {"e", "f"}},            // alone over the budget: it stays
      {"b", 1, {"b"}, {"a"}},
  };
  int value = 0;
  for (const Step& step : steps) {
    Left left;
    auto [kept, fresh] = cache.insert(step.key, ++value, step.bytes, left.sink());
    EXPECT_TRUE(fresh) << step.key;
    EXPECT_EQ(*kept, value) << step.key;
    EXPECT_EQ(keysOf(cache, all), step.kept) << step.key;
    std::vector<std::string> leftKeys;
    for (const auto& [k, v] : left.values) leftKeys.push_back(k);
    EXPECT_EQ(leftKeys, step.left) << step.key;
  }
  EXPECT_EQ(cache.bytes(), 1u);
}

TEST(BoundedCache, EvictsOldestFirstByCountAndBytes) { evictsOldestFirstByCountAndBytes<Cache>(); }
TEST(BoundedCache, HashedEvictsAlike) { evictsOldestFirstByCountAndBytes<HashedCache>(); }

TEST(BoundedCache, HashedFindsByAView) {
  HashedCache cache({.count = 2});
  Left left;
  cache.insert("line", 7, 0, left.sink());
  const std::string text = "a line";
  const int* found = cache.find(std::string_view(text).substr(2));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(*found, 7);
  EXPECT_EQ(cache.find(std::string_view(text)), nullptr);
}

TEST(BoundedCache, InsertOfAPresentKeyKeepsTheValueAndItsAge) {
  Cache cache({.count = 2});
  Left left;
  cache.insert("a", 1, 0, left.sink());
  cache.insert("b", 2, 0, left.sink());
  auto [kept, fresh] = cache.insert("a", 9, 0, left.sink());
  EXPECT_FALSE(fresh);
  EXPECT_EQ(*kept, 1);
  cache.insert("c", 3, 0, left.sink());  // "a" is still the oldest
  ASSERT_EQ(left.values.size(), 1u);
  EXPECT_EQ(left.values[0], std::make_pair(std::string("a"), 1));
  EXPECT_EQ(cache.find("a"), nullptr);
}

TEST(BoundedCache, AssignReplacesInPlaceAndHandsBackTheOldValue) {
  Cache cache({.count = 2, .bytes = 100});
  Left left;
  cache.assign("a", 1, 10, left.sink());
  cache.assign("b", 2, 10, left.sink());
  cache.assign("a", 3, 30, left.sink());
  ASSERT_EQ(left.values.size(), 1u);
  EXPECT_EQ(left.values[0], std::make_pair(std::string("a"), 1));
  EXPECT_EQ(cache.bytes(), 40u);
  EXPECT_EQ(*cache.find("a"), 3);
  // "a" kept its age: a third entry evicts it, with its new value.
  cache.assign("c", 4, 10, left.sink());
  cache.trim(left.sink());
  ASSERT_EQ(left.values.size(), 2u);
  EXPECT_EQ(left.values[1], std::make_pair(std::string("a"), 3));
  EXPECT_EQ(cache.bytes(), 20u);
}

TEST(BoundedCache, EraseIfRemovesFromTheAgesToo) {
  Cache cache({.count = 3});
  Left left;
  for (int i = 0; i < 3; ++i) cache.insert(std::string(1, char('a' + i)), i, 5, left.sink());
  cache.eraseIf([](const std::string&, const int& v) { return v == 0 || v == 2; }, left.sink());
  EXPECT_EQ(left.values.size(), 2u);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.bytes(), 5u);
  left.values.clear();
  cache.insert("d", 3, 5, left.sink());
  cache.insert("e", 4, 5, left.sink());
  EXPECT_TRUE(left.values.empty());  // three entries: within the count
  cache.insert("f", 5, 5, left.sink());
  ASSERT_EQ(left.values.size(), 1u);
  EXPECT_EQ(left.values[0].first, "b");
}

TEST(BoundedCache, NotesTheBytesOfWhatLeavesWhenAsked) {
  for (bool note : {false, true}) {
    Cache cache({.count = 1, .noteFreed = note});
    Left left;
    freed::Take();
    cache.insert("a", 1, 1000, left.sink());
    cache.insert("b", 2, 7, left.sink());       // evicts "a"
    cache.assign("b", 3, 9, left.sink());       // replaces "b"
    EXPECT_EQ(freed::Take(), note ? 1007u : 0u);
  }
}

}  // namespace
}  // namespace tavrine
