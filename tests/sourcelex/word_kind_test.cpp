#include "sourcelex/word_kind.h"

#include <gtest/gtest.h>

namespace tavrine::sourcelex {
namespace {

TEST(WordKind, TableIsSortedAndComplete) {
  auto table = WordTable();
  ASSERT_EQ(table.size(), 159u);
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

}  // namespace
}  // namespace tavrine::sourcelex
