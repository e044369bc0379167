// The files handed to the firmware: aliases, standard imports and order.
#include <gtest/gtest.h>

#include "selfhostcompiler/file_set.h"
#include "value/plain.h"

namespace tavrine::selfhost {
namespace {

// Keeps the set's own iteration order and sorts nothing, so the expected lists check order as well
// as membership.
std::vector<std::string> pathsOf(const compiler::SourceFiles& set) {
  std::vector<std::string> paths;
  for (const auto& [path, text] : set) paths.push_back(path);
  return paths;
}

struct fileSetCase {
  const char* what;
  compiler::SourceFiles files;
  std::vector<std::string> paths;  // of the file set, in byte order
};

// Standard imports are followed from module to module: the entry names only std/dicts, yet
// std/vectors.tvn joins the set too. When the caller supplies its own std/dicts.tvn, the imports
// of that text count instead, and as it has none, std/vectors.tvn stays out.
TEST(FileSet, AliasesAndStandardImports) {
  const fileSetCase cases[] = {
      {"a package entry gets a second name",
       {{"main.tvn", "1"}, {"pkg/json/main.tvn", "def f []\n  1"}},
       {"main.tvn", "pkg/json.tvn", "pkg/json/main.tvn"}},
      {"a package file that is no entry gets none", {{"pkg/json/util.tvn", "1"}}, {"pkg/json/util.tvn"}},
      {"a standard import and what it imports",
       {{"main.tvn", "use \"std/dicts\"\n1"}},
       {"main.tvn", "std/dicts.tvn", "std/vectors.tvn"}},
      {"a standard import written with its extension", {{"main.tvn", "use \"std/sort.tvn\"\n1"}},
       {"main.tvn", "std/sort.tvn"}},
      {"a syntax-phase import", {{"main.tvn", "use syntax \"std/infix.tvn\"\n1"}}, {"main.tvn", "std/infix.tvn"}},
      {"an import inside a block is not followed", {{"main.tvn", "def f []\n  use \"std/sort\"\n  1"}}, {"main.tvn"}},
      {"an import of no standard module adds nothing", {{"main.tvn", "use \"std/nope\"\n1"}}, {"main.tvn"}},
      {"relative and package imports are the caller's to supply",
       {{"main.tvn", "use \"lib\"\nuse \"pkg/json\"\n1"}},
       {"main.tvn"}},
      {"a caller file under a standard path stands for itself",
       {{"main.tvn", "use \"std/dicts\"\n1"}, {"std/dicts.tvn", "def mine []\n  1"}},
       {"main.tvn", "std/dicts.tvn"}},
      {"imports of text with reader problems still count",
       {{"main.tvn", "use \"std/sort\"\nlet x \"unclosed\n"}},
       {"main.tvn", "std/sort.tvn"}},
      {"paths in byte order", {{"b.tvn", "1"}, {"a.tvn", "1"}, {"B.tvn", "1"}}, {"B.tvn", "a.tvn", "b.tvn"}},
  };
  // Whole lists are compared, so an extra, missing or misplaced path fails the case. Order is by
  // byte value: pkg/json.tvn comes before pkg/json/main.tvn because '.' (0x2E) is below '/'
  // (0x2F), and B.tvn comes before a.tvn because 'B' (0x42) is below 'a' (0x61).
  for (const auto& c : cases) EXPECT_EQ(pathsOf(compilerFiles(c.files)), c.paths) << c.what;
}

TEST(FileSet, TextsOfAliasesAndStandardModules) {
  auto set = compilerFiles({{"pkg/json/main.tvn", "entry"}, {"main.tvn", "use \"std/sort\"\n1"}});
  EXPECT_EQ(set.at("pkg/json.tvn"), "entry");
  EXPECT_NE(set.at("std/sort.tvn").find("def ascending"), std::string::npos);

  // A caller file of the alias's path keeps its own text.
  auto own = compilerFiles({{"pkg/json/main.tvn", "entry"}, {"pkg/json.tvn", "own"}});
  EXPECT_EQ(own.at("pkg/json.tvn"), "own");
}

TEST(FileSet, CollectingLooksAtTopLevelUseFormsOnly) {
  std::set<std::string> pending;
  // Three of the seven lines give a path, each with .tvn added. A use form with a number or with
  // nothing after it is passed over without an error, one with two strings gives only its first,
  // and neither the word uses nor the string "use" opens a use form.
  collectStandardImports("use \"std/sort\"\nuse syntax \"std/infix\"\nuse 3\nuse\nuse \"std/a\" \"std/b\"\n"
                         "uses \"std/nope\"\n\"use\" \"std/nope2\"\n",
                         pending);
  EXPECT_EQ(pending, (std::set<std::string>{"std/a.tvn", "std/infix.tvn", "std/sort.tvn"}));
}

TEST(FileSet, VectorOfPairs) {
  // The files go in as b, a and must come out as a, b, each as a two-item list of path and text.
  value::Value v = fileVector({{"b.tvn", "two"}, {"a.tvn", "one"}});
  const value::List* pairs = value::asList(v);
  ASSERT_NE(pairs, nullptr);
  ASSERT_EQ(pairs->items.size(), 2u);
  const value::List* first = value::asList(pairs->items[0]);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->items.size(), 2u);
  EXPECT_EQ(value::asString(first->items[0])->text(), "a.tvn");
  EXPECT_EQ(value::asString(first->items[1])->text(), "one");
}

}  // namespace
}  // namespace tavrine::selfhost
