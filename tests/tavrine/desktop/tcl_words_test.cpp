// Program text reaches Tcl only as double-quoted words in which nothing is
// substituted.
#include "tavrine/desktop/tcl_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrine::desktop {
namespace {

TEST(TclWords, EscapeEverythingTclWouldSubstitute) {
  struct Case {
    std::string text, word;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"$name", R"("\$name")"},
      {"[exit 1]", R"("\[exit 1\]")"},
      {"a\nb", R"("a\nb")"},
      {"a\r\nb", R"("a\r\nb")"},
      {"C:\\dir", R"("C:\\dir")"},
      {"\\$", R"("\\\$")"},
      // Braces, tabs and semicolons mean nothing inside double quotes.
      {"{x}\t;#", "\"{x}\t;#\""},
      {"\"$[\n\\", R"("\"\$\[\n\\")"},
  };
  for (const Case& c : cases) EXPECT_EQ(tclWord(c.text), c.word) << c.text;
}

TEST(TclWords, ListIsEachWordJoinedByBlanks) {
  EXPECT_EQ(tclList({}), "");
  EXPECT_EQ(tclList(std::vector<std::string>{"a"}), R"("a")");
  EXPECT_EQ(tclList(std::vector<std::string>{"one two", "", "$x"}), R"("one two" "" "\$x")");
}

}  // namespace
}  // namespace tavrine::desktop
