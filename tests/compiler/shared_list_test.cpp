// The shared per-parameter lists of a function symbol: copies see each
// other's writes until one detaches, and the storage outlives any one copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/schemas.h"

namespace tavrine::compiler {
namespace {

// Exercises lists whose copies share one storage: writes through setAt, detaching, lifetime and
// growth. The contents are copied into a vector so that a whole list can be compared at once.
// Sharing lasts until detach is called; a write alone does not separate two copies.
std::vector<std::string> contents(const sharedList<std::string>& list) {
  return std::vector<std::string>(list.begin(), list.end());
}

TEST(SharedList, AWriteIsSeenByEveryCopyUntilOneDetaches) {
  sharedList<std::string> first(std::vector<std::string>{"Int", "", "Text"});
  sharedList<std::string> second = first;
  setAt(second, 1, std::string("a record type name longer than sixteen"));
  EXPECT_TRUE(first.sharesWith(second));
  EXPECT_EQ(first.at(1), "a record type name longer than sixteen");

  // The text written at index 1 before this point stays in both lists. Afterwards "Float" reaches
  // only the second and "Bool" only the first.
  second.detach();
  EXPECT_FALSE(first.sharesWith(second));
  setAt(second, 0, std::string("Float"));
  setAt(first, 2, std::string("Bool"));
  EXPECT_EQ(contents(first), (std::vector<std::string>{"Int", "a record type name longer than sixteen", "Bool"}));
  EXPECT_EQ(contents(second), (std::vector<std::string>{"Float", "a record type name longer than sixteen", "Text"}));
}

TEST(SharedList, TheStorageOutlivesTheCopyThatMadeIt) {
  sharedList<std::string> kept;
  {
    sharedList<std::string> made(std::vector<std::string>{"a text too long for the string's own room"});
    kept = made;
    // The write goes through the moved-to list and must still reach `kept`. When the block ends,
    // `kept` is the only holder left.
    sharedList<std::string> moved = std::move(made);
    setAt(moved, 0, std::string("another text too long for the string's own room"));
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0], "another text too long for the string's own room");
  kept = kept;  // assigning a list to itself keeps it
  EXPECT_EQ(kept.at(0), "another text too long for the string's own room");
}

TEST(SharedList, ReadsPastTheEndAndWritesThatGrowTheList) {
  struct growth {
    std::vector<valueKind> start;
    size_t index;
    std::vector<valueKind> after;
  };
  const growth cases[] = {
      {{}, 0, {valueKind::Int}},
      {{}, 2, {valueKind::Untyped, valueKind::Untyped, valueKind::Int}},
      {{valueKind::Float}, 0, {valueKind::Int}},
      {{valueKind::Float}, 3, {valueKind::Float, valueKind::Untyped, valueKind::Untyped, valueKind::Int}},
  };
  for (const growth& c : cases) {
    sharedList<valueKind> list(c.start);
    // The start size is the first index past the end, which reads as Untyped.
    EXPECT_EQ(list.at(c.start.size()), valueKind::Untyped);
    // Writing at index 3 of a one-element list fills indexes 1 and 2 with Untyped.
    setAt(list, c.index, valueKind::Int);
    EXPECT_EQ(std::vector<valueKind>(list.begin(), list.end()), c.after) << "index " << c.index;
  }
  sharedList<valueKind> none;
  EXPECT_TRUE(none.empty());
  // Detaching a list that never held anything must leave it empty.
  none.detach();
  EXPECT_EQ(none.begin(), none.end());
}

}  // namespace
}  // namespace tavrine::compiler
