// The hand-off of a program's modules to the macro expander and back:
// programs with each kind of macro compile and run, the units take back
// their expanded forms, async functions stay async, and the expansion
// trace sees the steps.
#include <gtest/gtest.h>

#include "core_harness.h"

namespace tavrine::compiler::testing {
namespace {

// These programs go through expansion, compilation and execution, so a wrong expansion shows up as
// a wrong value even if it compiles.
TEST(MacroExpansion, ProgramsWithMacrosRun) {
  struct Case {
    const char* what;
    fileList files;
    std::string result;
  };
  // Several rows are chosen so that a mistake changes the number. With `let tmp 1`, add-tmp gives
  // 100 + 1 = 101; a captured tmp would give 200. In the infix row a is 2 + 3 * 4 = 14 and 14 - 4
  // / 2 is 12, which needs the usual precedence. The private helper of lib doubles 5 to 10, while
  // main's own helper would return 5. The recursive rule adds 1 + (2 + (3 + (4 + 0))).
  const Case cases[] = {
      {"template", {{"main.tvn", "macro twice [x]\n  syntax\n    + x x\ntwice 21"}}, "= 42"},
      {"rule with repetition",
       {{"main.tvn", "macro total\n  rules\n    rule [x xs ...]\n      syntax\n        + (unsyntax x) (total (splice-syntax xs))\n"
                     "    rule []\n      syntax\n        0\ntotal 1 2 3 4"}},
       "= 10"},
      {"template binders do not capture",
       {{"main.tvn", "macro add-tmp [x]\n  syntax\n    let tmp 100\n    + tmp x\nlet tmp 1\nadd-tmp tmp"}}, "= 101"},
      {"infix", {{"main.tvn", "use \"std/infix\"\nlet a 2 + 3 * 4\na - 4 / 2"}}, "= 12"},
      {"explicit infix", {{"main.tvn", "use \"std/infix\"\n* 2 (infix.expression (1 + 2))"}}, "= 6"},
      {"a macro module's private helper",
       {{"main.tvn", "use \"lib\"\n  twice\ndef helper [x]\n  x\ntwice 5"},
        {"lib.tvn", "export [twice]\ndef helper [x]\n  * 2 x\nmacro twice [x]\n  syntax\n    helper x"}},
       "= 10"},
      {"macros imported through use syntax",
       {{"main.tvn", "use syntax \"lib\"\n  square\nsquare 7"},
        {"lib.tvn", "syntax\n  macro square [x]\n    syntax\n      * x x"}},
       "= 49"},
  };
  for (const Case& c : cases) {
    const std::string got = runProgram(c.files);
    EXPECT_EQ(got, c.result) << c.what;
  }
}

// The call of keep gives the expander work to do in the same module as the async function. The
// function is then looked for under its qualified name, where async def is printed as def.
TEST(MacroExpansion, AsyncFunctionsMadeByTheHandOffStayAsync) {
  const std::string forms = qualifiedForms(
      {{"main.tvn", "macro keep [x]\n  syntax\n    x\nasync def later [x]\n  x\nkeep 1"}});
  EXPECT_EQ(forms.find("error:"), std::string::npos) << forms;
  EXPECT_NE(forms.find("def main.tvn::later"), std::string::npos) << forms;
}

TEST(MacroExpansion, TheTraceSeesStepsAndExpandedModules) {
  auto expanded = ExpandFilesWithTrace(
      "main.tvn", filesOf({{"main.tvn", "use \"lib\"\n  twice\ntwice 2"},
                           {"lib.tvn", "macro twice [x]\n  syntax\n    + x x"}}));
  ASSERT_TRUE(expanded) << expanded.error().text();
  // The single step is the call `twice 2`. It names the macro by the module that declares it and
  // the invocation by the module that wrote the call.
  ASSERT_EQ(expanded->steps.size(), 1u);
  EXPECT_EQ(expanded->steps[0].Macro, "lib.tvn::twice");
  EXPECT_EQ(expanded->steps[0].Invocation.module, "main.tvn");
  ASSERT_EQ(expanded->modules.size(), 2u);
  EXPECT_TRUE(expanded->modules[0].Forms.empty());  // the declaration is gone
  ASSERT_EQ(expanded->modules[1].Forms.size(), 1u);
  EXPECT_EQ(expanded->modules[1].Forms[0].Head(), "+");
  // The selection remains recorded after expansion, even though the macro it names is no longer
  // among lib's forms.
  EXPECT_EQ(expanded->modules[1].Selections.at("twice"), "lib.tvn::twice");

  // Passing false leaves out the record of steps but not the expansion: the macro declaration is
  // gone and one form, the expanded call, remains.
  auto quiet = ExpandFilesWithTrace("main.tvn", filesOf({{"main.tvn", "macro m [x]\n  syntax\n    x\nm 1"}}), false);
  ASSERT_TRUE(quiet) << quiet.error().text();
  EXPECT_TRUE(quiet->steps.empty());
  EXPECT_EQ(quiet->modules[0].Forms.size(), 1u);
}

}  // namespace
}  // namespace tavrine::compiler::testing
