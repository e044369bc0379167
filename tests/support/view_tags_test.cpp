#include "support/view_tags.h"

#include <gtest/gtest.h>

namespace tavrine::viewtags {
namespace {

TEST(ViewTags, FixedOrderAndMembership) {
  EXPECT_EQ(kEditorViewTags.front(), "a");
  EXPECT_EQ(kEditorViewTags[41], "ui-row");
  EXPECT_EQ(kEditorViewTags.back(), "ui-spacer");
  // The list is not sorted, so every member, first and last included, is
  // found through the sorted copy.
  for (std::string_view tag : kEditorViewTags) EXPECT_TRUE(isEditorViewTag(tag)) << tag;
  for (std::string_view other : {"", "table", "A", "ui-row ", "ui-", "zz", "\xff"})
    EXPECT_FALSE(isEditorViewTag(other)) << other;
}

}  // namespace
}  // namespace tavrine::viewtags
