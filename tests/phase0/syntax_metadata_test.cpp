// The editor vocabulary: fixed tables held sorted, copies independent of
// one another, the standard surfaces, and the per-file macros that a file
// declares or imports.
#include <gtest/gtest.h>

#include <algorithm>

#include "phase0/builtin_names.h"
#include "phase0/syntax/syntax_metadata.h"

namespace tavrine::phase0 {
namespace {

// Pins the vocabulary offered to an editor: sorted word tables, the leading-argument counts kept
// beside them, and the documentation rows of the syntax builtins. The literal table sizes fail
// when a row is added or dropped, so a deliberate change has to be repeated here. Two tests walk
// builtinTable() and compare the other tables with it, while the file test passes its sources as a
// map from path to text.
bool has(const std::vector<std::string>& list, std::string_view name) { return sortedContains(list, name); }

TEST(EditorSyntaxMetadata, TablesAreSortedAndCopiesIndependent) {
  SyntaxMetadata a = EditorSyntaxMetadata();
  EXPECT_EQ(a.Declarations.size(), 10u);
  EXPECT_EQ(a.Keywords.size(), 49u);
  EXPECT_EQ(a.StructuralKeywords.size(), 12u);
  EXPECT_EQ(a.Types.size(), 14u);
  EXPECT_EQ(a.ViewTags.size(), 45u);
  EXPECT_EQ(a.ViewProperties.size(), 71u);
  EXPECT_EQ(a.BlockHeads.size(), 40u);
  EXPECT_EQ(a.LeafViewTags, (std::vector<std::string>{"br", "input", "textarea"}));
  for (const auto* list : {&a.Declarations, &a.Keywords, &a.Builtins, &a.Types, &a.ViewTags, &a.ViewProperties,
                           &a.BlockHeads}) {
    EXPECT_TRUE(std::is_sorted(list->begin(), list->end()));
    // In a sorted list equal names are neighbours, so reaching the end here means the list has no
    // duplicates.
    EXPECT_EQ(std::adjacent_find(list->begin(), list->end()), list->end());
  }
  EXPECT_EQ(a.MultilineArities.at("reduce"), 3);
  EXPECT_TRUE(has(a.Builtins, "syntax.kind"));
  EXPECT_TRUE(has(a.Builtins, "math.sqrt"));
  // Changes the first copy before asking for a second: were the tables shared, the 49 keywords
  // would be gone and reduce would read 99 instead of 3.
  a.Keywords.clear();
  a.MultilineArities["reduce"] = 99;
  SyntaxMetadata b = EditorSyntaxMetadata();
  EXPECT_EQ(b.Keywords.size(), 49u);
  EXPECT_EQ(b.MultilineArities.at("reduce"), 3);
}

// The base builtins and their leading-argument counts are the builtin list's
// editor columns: every row it offers is there with its count, the rows it
// does not offer are absent, and "dict" joins them.
TEST(EditorSyntaxMetadata, BaseBuiltinsAreTheBuiltinListsEditorRows) {
  SyntaxMetadata m = EditorSyntaxMetadata();
  size_t offered = 0, counted = 0;
  for (const BuiltinInfo& b : builtinTable()) {
    EXPECT_EQ(has(m.Builtins, b.name), b.editorWord()) << b.name;
    offered += b.editorWord() ? 1 : 0;
    // Rows without a positive count are not looked up, because at() throws for a name that has no
    // entry.
    if (b.lead > 0) {
      ++counted;
      EXPECT_EQ(m.MultilineArities.at(std::string(b.name)), b.lead) << b.name;
    }
  }
  // Fixed totals keep the loop from passing on a table that is empty or has lost rows.
  EXPECT_EQ(offered, 56u);
  EXPECT_EQ(counted, 9u);
  EXPECT_TRUE(has(m.Builtins, "dict"));
  EXPECT_EQ(m.MultilineArities.at("and"), 2);
  EXPECT_EQ(m.MultilineArities.at("Error"), 1);
  EXPECT_EQ(m.MultilineArities.count("vector"), 0u);
}

TEST(StandardSyntaxSurface, ReadsExportBlocksVectorsAndMacroArities) {
  // The block export takes the first word of each line, so "b extra words" gives b; the vector
  // export gives c and d, and the line indented under it adds nothing. The names of both come back
  // as one sorted list.
  auto [names, arities] = standardSyntaxSurface(
      "# comment\nexport\n  b extra words\n  a\nmacro twice [x y]\n  nil\nexport [c d]\n  ignored\n");
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(arities.at("twice"), 2);
}

TEST(EditorSyntaxMetadataForFiles, AddsFileAndImportedMacros) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    std::string file;
    std::vector<std::pair<std::string, int>> present;
    std::vector<std::string> absent;
  };
  // Imported macros appear under the last segment of the module path, so guard from "lib/ctl"
  // becomes ctl.guard; a selection adds the bare guard beside it. In the rule case [condition body
  // ...] has three entries, and dropping the final ... leaves 2.
  std::vector<Case> cases = {
      {"own macro with a parameter vector",
       {{"main.tvn", "macro guard [condition body]\n  nil\n"}},
       "main.tvn",
       {{"guard", 2}},
       {}},
      {"arity from the first rule, less a final ...",
       {{"main.tvn", "macro guard\n  rules\n    rule [condition body ...]\n      nil\n"}},
       "main.tvn",
       {{"guard", 2}},
       {}},
      {"procedural macro without a vector has no arity",
       {{"main.tvn", "macro odd stx\n  nil\n"}},
       "main.tvn",
       {},
       {"odd"}},
      {"an export limits the imported macros",
       {{"main.tvn", "use \"lib/ctl\"\n"},
        {"lib/ctl.tvn", "export [guard]\nmacro guard [c b]\n  nil\nmacro other [x]\n  nil\n"}},
       "main.tvn",
       {{"ctl.guard", 2}},
       {"ctl.other"}},
      {"without an export every macro is imported",
       {{"main.tvn", "use \"lib/ctl\"\n"}, {"lib/ctl.tvn", "macro guard [c b]\n  nil\nmacro other [x]\n  nil\n"}},
       "main.tvn",
       {{"ctl.guard", 2}, {"ctl.other", 1}},
       {}},
      {"a runtime use does not bring the syntax block's macros",
       {{"main.tvn", "use \"lib/ctl\"\n"},
        {"lib/ctl.tvn", "syntax\n  export [when2]\n  macro when2 [c b]\n    nil\n  macro hidden [c]\n    nil\n"}},
       "main.tvn",
       {},
       {"ctl.when2", "ctl.hidden"}},
      {"a syntax use brings what the syntax export allows",
       {{"main.tvn", "use syntax \"lib/ctl\"\n"},
        {"lib/ctl.tvn", "syntax\n  export [when2]\n  macro when2 [c b]\n    nil\n  macro hidden [c]\n    nil\n"}},
       "main.tvn",
       {{"ctl.when2", 2}},
       {"ctl.hidden"}},
      {"selections", {{"main.tvn", "use \"lib/ctl\"\n  guard\n"}, {"lib/ctl.tvn", "macro guard [c b]\n  nil\n"}},
       "main.tvn",
       {{"guard", 2}, {"ctl.guard", 2}},
       {}},
      {"a path that is no module path gets the plain vocabulary",
       {{"/abs.tvn", "macro guard [c b]\n  nil\n"}},
       "/abs.tvn",
       {},
       {"guard"}},
  };
  for (const auto& c : cases) {
    SyntaxMetadata m = EditorSyntaxMetadataForFiles(c.file, c.files);
    for (const auto& [name, arity] : c.present) {
      EXPECT_TRUE(has(m.Builtins, name)) << c.name << ": " << name;
      // The index operator adds a zero for a missing name, so a lost count shows up as 0 against
      // the expected value rather than as an exception.
      EXPECT_EQ(m.MultilineArities[name], arity) << c.name << ": " << name;
    }
    for (const auto& name : c.absent) EXPECT_FALSE(has(m.Builtins, name)) << c.name << ": " << name;
  }
}

TEST(SyntaxBuiltins, SixteenRowsFoundByWholeName) {
  EXPECT_EQ(SyntaxBuiltins().size(), 16u);
  const SyntaxBuiltin* row = syntaxBuiltin("syntax.identifier");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->signature, "syntax.identifier [context: Syntax name: String] -> Syntax");
  EXPECT_EQ(row->parameters.size(), 2u);
  EXPECT_EQ(syntaxBuiltin("syntax.ident"), nullptr);
}

// Each syntax builtin of the one list is documented once, in the list's
// order, its signature opening with its name and taking its arity.
TEST(SyntaxBuiltins, EverySyntaxRowOfTheBuiltinListIsDocumented) {
  // Index into the documentation rows. It moves only on syntax rows of the builtin list, so the
  // n-th of one is held against the n-th of the other and a swapped pair fails on its name.
  size_t at = 0;
  for (const BuiltinInfo& b : builtinTable()) {
    if (b.family != BuiltinFamily::Syntax) continue;
    ASSERT_LT(at, SyntaxBuiltins().size()) << b.name;
    const SyntaxBuiltin& row = SyntaxBuiltins()[at++];
    EXPECT_EQ(row.name, b.name);
    // The added " [" makes the match cover the whole name: syntax.ident would not pass for a
    // signature that opens with syntax.identifier.
    EXPECT_TRUE(row.signature.starts_with(std::string(b.name) + " [")) << b.name;
    EXPECT_EQ(static_cast<int>(row.parameters.size()), b.arity) << b.name;
  }
  EXPECT_EQ(at, SyntaxBuiltins().size());
}

}  // namespace
}  // namespace tavrine::phase0
