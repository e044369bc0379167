// Module issues and import suggestions: M0001 to M0004, the suggestions'
// edits, and modules without an `export` form, which export every name.
#include <gtest/gtest.h>

#include "language/service.h"

namespace tavrine::language {
namespace {

// Renders an issue as its code, the start offset of its span and its message, so a table row
// compares each issue as one string. Where the span ends is not compared.
std::vector<std::string> shown(const std::vector<ModuleIssue>& issues) {
  std::vector<std::string> out;
  for (const auto& i : issues) out.push_back(i.code + "@" + std::to_string(i.span.start.offset) + " " + i.message);
  return out;
}

TEST(ModuleIssues, Table) {
  struct Case {
    const char* name;
    Files files;
    std::string file;
    std::vector<std::string> expected;
  };
  // Offsets count from the start of the checked file. In the M0002 row the first use line takes 13
  // characters with its break, so the second path's opening quote is at 13 + 4 = 17. M0003 and
  // M0004 point at the member, not the alias: lib.hidden starts at 11 in the export list row, and
  // hidden at 15.
  std::vector<Case> cases = {
      {"missing module, and its alias gives no M0003",
       {{"main.tvn", "use \"gone\"\n\ngone.f 1\n"}},
       "main.tvn",
       {"M0001@4 module not found: gone.tvn"}},
      {"two module names alike, different paths",
       {{"main.tvn", "use \"a/util\"\nuse \"b/util\"\n"}, {"a/util.tvn", "def f []\n  1\n"},
        {"b/util.tvn", "def f []\n  1\n"}},
       "main.tvn",
       {"M0002@17 module name util is already used by a/util.tvn"}},
      {"the same path twice is fine",
       {{"main.tvn", "use \"a/util\"\nuse \"a/util\"\n"}, {"a/util.tvn", "def f []\n  1\n"}},
       "main.tvn",
       {}},
      {"an export list limits the names",
       {{"main.tvn", "use \"lib\"\n\nlib.hidden 1\nlib.shown 2\n"},
        {"lib.tvn", "export [shown]\n\ndef shown [x]\n  x\n\ndef hidden [x]\n  x\n"}},
       "main.tvn",
       {"M0003@15 lib.tvn does not export hidden"}},
      {"a module without export exports every declaration",
       {{"main.tvn", "use \"lib\"\n\nlib.hidden 1\n"}, {"lib.tvn", "def hidden [x]\n  x\n"}},
       "main.tvn",
       {}},
      {"an unimported alias some module could supply",
       {{"main.tvn", "shapes.area 1\n"}, {"lib/shapes.tvn", "def area [x]\n  x\n"}},
       "main.tvn",
       {"M0004@7 module shapes is not imported"}},
      {"an unimported alias that no module supplies",
       {{"main.tvn", "shapes.volume 1\n"}, {"lib/shapes.tvn", "def area [x]\n  x\n"}},
       "main.tvn",
       {}},
      {"a local binding as the root",
       {{"main.tvn", "def f [shapes]\n  shapes.area\n"}, {"lib/shapes.tvn", "def area [x]\n  x\n"}},
       "main.tvn",
       {}},
      {"a local named as an imported module, and the module itself in the next function",
       {{"main.tvn", "use \"lib\"\n\ndef f [lib]\n  lib.hidden\n\ndef g []\n  lib.hidden 1\n"},
        {"lib.tvn", "export [shown]\n\ndef shown [x]\n  x\n\ndef hidden [x]\n  x\n"}},
       "main.tvn",
       {"M0003@52 lib.tvn does not export hidden"}},
      {"a pkg path falls back to its main module",
       {{"main.tvn", "use \"pkg/json\"\n"}, {"pkg/json/main.tvn", "def parse [x]\n  x\n"}},
       "main.tvn",
       {}},
      {"standard modules are always known", {{"main.tvn", "use \"std/math\"\n"}}, "main.tvn", {}},
  };
  // EXPECT_EQ lets the later rows run after a failure, and the name tells which row failed. Issues
  // are compared in order, so a row with several would fix their order too.
  for (const auto& c : cases) EXPECT_EQ(shown(ModuleIssues(c.files, c.file)), c.expected) << c.name;
}

TEST(ImportSuggestions, InsertTheUseAndQualifyABareName) {
  Files files = {{"app/main.tvn", "area 1\n"}, {"lib/shapes.tvn", "def area [x]\n  x\n"}};
  auto suggestions = ImportSuggestions(files, "app/main.tvn");
  ASSERT_EQ(suggestions.size(), 1u);
  const auto& s = suggestions[0];
  EXPECT_EQ(s.title, "Import ../lib/shapes");
  EXPECT_EQ(s.module, "lib/shapes.tvn");
  ASSERT_EQ(s.edits.size(), 2u);
  EXPECT_EQ(s.edits[0].span.start.offset, 0);
  EXPECT_EQ(s.edits[0].newText, "use \"../lib/shapes\"\n");
  EXPECT_EQ(s.edits[1].newText, "shapes.area");
}

// With a use line present, the insertion point is the end of that line's text, 4 + 10 = 14, ahead
// of its \r\n. The new text therefore starts with the break instead of ending with it, and the
// break is the file's own \r\n.
TEST(ImportSuggestions, AfterTheLastUseWithTheFilesLineBreak) {
  Files files = {{"main.tvn", "use \"std/math\"\r\n\r\narea 1\r\n"}, {"shapes.tvn", "def area [x]\r\n  x\r\n"}};
  auto suggestions = ImportSuggestions(files, "main.tvn");
  ASSERT_EQ(suggestions.size(), 1u);
  EXPECT_EQ(suggestions[0].edits[0].span.start.offset, 14);
  EXPECT_EQ(suggestions[0].edits[0].newText, "\r\nuse \"shapes\"");
}

TEST(ImportSuggestions, NoneForLanguageWordsOrTheFileItself) {
  // Two reasons for no offer: let is a language word, and the exported let2 is no match for it;
  // split is declared in the file itself.
  Files files = {{"main.tvn", "def split [x]\n  x\n\nlet 1\nsplit 2\n"}, {"other.tvn", "def let2 []\n  1\n"}};
  EXPECT_TRUE(ImportSuggestions(files, "main.tvn").empty());
  Files own = {{"main.tvn", "def area [x]\n  x\n"}, {"lib.tvn", "use \"main\"\narea 1\n"}};
  // main.tvn is imported under its own name by lib.tvn: no second offer.
  EXPECT_TRUE(ImportSuggestions(own, "lib.tvn").empty());
}

}  // namespace
}  // namespace tavrine::language
