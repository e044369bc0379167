#include "sourcelex/word_kind.h"

#include <gtest/gtest.h>

#include "phase0/builtin_names.h"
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

// The builtin words come from the one builtin list: each row marked for
// highlighting is a "builtin", and a row not marked (an operator, a host task,
// a syntax builtin) is no row of its own.
TEST(WordKind, BuiltinWordsAreTheMarkedRows) {
  size_t marked = 0;
  for (const phase0::BuiltinInfo& b : phase0::builtinTable()) {
    bool row = false;
    for (const WordRow& w : WordTable()) row = row || w.word == b.name;
    EXPECT_EQ(row, b.lexerWord()) << b.name;
    if (b.lexerWord()) {
      ++marked;
      EXPECT_EQ(Kind(b.name), "builtin") << b.name;
    }
  }
  EXPECT_EQ(marked, 41u);
  EXPECT_EQ(Kind("dict"), "builtin");
  for (std::string_view word : {"+", "fs.read", "db.query"}) EXPECT_EQ(Kind(word), "plain") << word;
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
