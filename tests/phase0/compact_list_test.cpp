/*
 * Checks the list's contents and the lifetime of its elements through the operations it shares
 * with std::vector. Order is checked by applying the same steps to a vector and comparing the two,
 * lifetime by counting the owners of a shared pointer. Each test builds its own lists, so they can
 * run in any order.
 */
#include "phase0/syntax/compact_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tavrine::phase0 {
namespace {

using Strings = CompactList<std::string>;

TEST(CompactList, GrowsKeepingOrderAndComparesWithVectors) {
  Strings list;
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.begin(), list.end());
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    // Long enough to live on the heap, so a lost move shows as a wrong text.
    std::string item = "element number " + std::to_string(i) + " of the list";
    list.push_back(item);
    expected.push_back(item);
    // Comparing after every push stops the test at the first size where growth goes wrong.
    ASSERT_EQ(list, expected);
  }
  EXPECT_EQ(list.front(), expected.front());
  EXPECT_EQ(list.back(), expected.back());
  // The first elements are equal, so only the length can tell the two apart.
  EXPECT_FALSE(list == (std::vector<std::string>{"element number 0 of the list"}));
}

TEST(CompactList, AppendingItsOwnElementSurvivesGrowth) {
  Strings list{"a long text that does not fit inline"};
  // The argument refers into the list's own storage, so a push that grows the list must take the
  // value before the old storage goes away.
  for (int i = 0; i < 5; ++i) list.push_back(list.front());
  EXPECT_EQ(list.size(), 6u);
  for (const std::string& s : list) EXPECT_EQ(s, "a long text that does not fit inline");
}

TEST(CompactList, CopiesMovesAndAssignmentsOwnTheirElements) {
  Strings original{"x", "y"};
  Strings copy = original;
  copy[0] = "changed";
  EXPECT_EQ(original, (std::vector<std::string>{"x", "y"}));

  Strings moved = std::move(copy);
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): moved-from lists are empty
  EXPECT_EQ(moved, (std::vector<std::string>{"changed", "y"}));

  moved = {"only"};
  EXPECT_EQ(moved, std::vector<std::string>{"only"});
  moved = std::vector<std::string>{"p", "q", "r"};
  EXPECT_EQ(moved, (std::vector<std::string>{"p", "q", "r"}));
  moved = moved;  // self-assignment keeps the elements
  EXPECT_EQ(moved.size(), 3u);
}

TEST(CompactList, ResizeClearAndPopDestroyEveryElement) {
  auto counter = std::make_shared<int>(0);
  CompactList<std::shared_ptr<int>> list;
  for (int i = 0; i < 10; ++i) list.push_back(counter);
  // The local pointer is one owner and the ten elements are the others.
  EXPECT_EQ(counter.use_count(), 11);
  list.pop_back();
  list.resize(4);
  // Ten elements less one popped leaves nine, and the resize keeps four: with the local pointer,
  // five owners.
  EXPECT_EQ(counter.use_count(), 5);
  list.resize(6);
  EXPECT_EQ(list.size(), 6u);
  // Growing by resize adds empty pointers, so the last one is null and owns nothing.
  EXPECT_FALSE(list.back());
  const size_t kept = list.capacity();
  list.clear();
  EXPECT_EQ(counter.use_count(), 1);
  EXPECT_EQ(list.capacity(), kept);
  {
    CompactList<std::shared_ptr<int>> scoped{counter, counter};
    EXPECT_EQ(counter.use_count(), 3);
  }
  EXPECT_EQ(counter.use_count(), 1);
}

TEST(CompactList, EraseAndInsertKeepTheRestInOrder) {
  Strings list;
  for (int i = 0; i < 6; ++i) list.push_back("element number " + std::to_string(i) + " of the list");
  std::vector<std::string> expected(list.begin(), list.end());
  list.erase(list.begin());
  expected.erase(expected.begin());
  EXPECT_EQ(list, expected);
  // The list holds elements 1 to 5 here; the half-open range removes 2 and 3 and leaves 1, 4, 5.
  list.erase(list.begin() + 1, list.begin() + 3);
  expected.erase(expected.begin() + 1, expected.begin() + 3);
  EXPECT_EQ(list, expected);
  // The returned iterator must point at the new element, even if the insertion moved the storage.
  EXPECT_EQ(*list.insert(list.begin() + 1, std::string("inserted in the middle of the list")),
            "inserted in the middle of the list");
  expected.insert(expected.begin() + 1, "inserted in the middle of the list");
  list.insert(list.end(), list.front());  // its own element, across growth
  expected.push_back(expected.front());
  EXPECT_EQ(list, expected);
  list.erase(list.begin(), list.end());
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace tavrine::phase0
