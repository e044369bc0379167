#include "sourcelex/word_kind.h"

#include <gtest/gtest.h>

#include "support/view_tags.h"

namespace tavrine::sourcelex {
namespace {

TEST(WordKind, TableIsSortedAndComplete) {
  auto table = WordTable();
  ASSERT_EQ(table.size(), 115u);
  for (size_t i = 1; i < table.size(); ++i)
    EXPECT_LT(table[i - 1].word, table[i].word) << table[i].word;
  size_t namespaces = 0;
  for (const auto& row : table) namespaces += (row.kind & kNamespaceBit) ? 1 : 0;
  EXPECT_EQ(namespaces, 31u);
}

TEST(WordKind, Classifies) {
  const struct {
    std::string_view word, kind;
  } cases[] = {
      {"Ok", "builtin"},           {"Error", "builtin"},     {"Point", "type"},
      {"\xC3\x89" "clair", "type"}, {"true", "literal"},      {"nil", "literal"},
      {"vector.replace", "builtin"}, {"math.sin", "builtin"}, {"math", "plain"},
      {"json.get", "plain"},       {"", "plain"},            {"server", "keyword"},
      {"input", "tag"},            {"dict.merge", "builtin"}, {"empty?", "builtin"},
      {"let", "keyword"},          {"LET", "type"},          {"ui-row", "tag"},
      {"tui.x.y", "builtin"},      {"lett", "plain"},        {".math", "plain"},
      {"\xC3\xA9t\xC3\xA9", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(Kind(c.word), c.kind) << c.word;
}

// Every view tag is a "tag", including one that also names a namespace,
// whose members stay builtins.
TEST(WordKind, ViewTagsAreTags) {
  for (std::string_view tag : viewtags::kEditorViewTags) EXPECT_EQ(Kind(tag), "tag") << tag;
  EXPECT_EQ(Kind("input.key"), "builtin");
  EXPECT_EQ(Kind("ui-rows"), "plain");
}

}  // namespace
}  // namespace tavrine::sourcelex
