// The expansion run: programs without macros, resolution of heads through
// imports and exports, the limits, the frame stack and the trace.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "expander/expansion_fixture.h"
#include "phase0/syntax/reader.h"

namespace tavrine::expander::testing {

using namespace tavrine::phase0;

namespace {

// With no macro to expand, the run must hand back the very same form, not an equal copy; the last
// check therefore compares pointers.
TEST(ExpansionDriver, UnitsWithoutMacrosPassThroughUnchanged) {
  auto parsed = std::make_shared<ParseResult>(Parse("def f [x]\n  x\n"));
  ASSERT_TRUE(parsed->module);
  moduleUnit unit;
  unit.name = "main.tvn";
  unit.forms.push_back(&parsed->module->forms[0]);
  // forms holds bare pointers into the parsed module, so the unit also shares ownership of it.
  unit.storage.push_back(parsed);
  auto out = expandModuleMacrosTraced({unit}, nullptr);
  ASSERT_TRUE(out.has_value());
  ASSERT_EQ(out->size(), 1u);
  EXPECT_EQ((*out)[0].forms[0], &parsed->module->forms[0]);
}

// The imported module comes back before its importer, although main.tvn is listed first. That is
// why units[0] is lib.tvn, whose forms are empty once its macro declaration is taken out.
TEST(ExpansionDriver, UnitsComeBackWithoutDeclarationsAndWithTheirOtherFields) {
  const fileList files = {
      {"main.tvn", "use \"lib\"\n  m\nm 1\n"},
      {"lib.tvn", "export [m]\nmacro m [x]\n  syntax\n    got x\nsyntax\n  def helper [s]\n    m s\n"},
  };
  const expansion e = expandFiles(files);
  ASSERT_TRUE(e.ok()) << e.error();
  ASSERT_EQ(e.units.size(), 2u);
  EXPECT_EQ(e.units[0].name, "lib.tvn");
  EXPECT_TRUE(e.units[0].forms.empty());
  // Phase-1 code comes back as written, invocations included.
  ASSERT_EQ(e.units[0].syntaxForms.size(), 1u);
  // The first child of `def helper` is its body `m s`; had it been expanded, the head would be
  // `got`.
  EXPECT_EQ(e.units[0].syntaxForms[0]->children[0].Head(), "m");
  EXPECT_TRUE(e.units[0].exports);
  EXPECT_EQ(e.units[1].selections.at("m").module, "lib.tvn");
  EXPECT_EQ(e.source("main.tvn"), "got 1\n");
}

// A head that resolves to no macro is not an error here: the form stays as an ordinary call, so
// those cases expect their own source text back.
TEST(ExpansionDriver, Resolution) {
  struct Case {
    const char* what;
    fileList files;
    std::string expected;
  };
  // Both macros have the same body, so only the export list can make `lib.shown` and `lib.hidden`
  // differ.
  const std::string lib = "export [shown]\nmacro shown [x]\n  syntax\n    yes x\nmacro hidden [x]\n  syntax\n    yes x\n";
  const Case cases[] = {
      {"alias and exported name", {{"main.tvn", "use \"lib\"\nlib.shown 1"}, {"lib.tvn", lib}}, "yes 1\n"},
      {"alias and unexported name", {{"main.tvn", "use \"lib\"\nlib.hidden 1"}, {"lib.tvn", lib}}, "lib.hidden 1\n"},
      {"no export set exposes all", {{"main.tvn", "use \"lib\"\nlib.m 1"}, {"lib.tvn", "macro m [x]\n  syntax\n    yes x"}},
       "yes 1\n"},
      {"syntax import", {{"main.tvn", "use syntax \"lib\"\n  m\nm 1\nlib.m 2"}, {"lib.tvn", "syntax\n  macro m [x]\n    syntax\n      yes x"}},
       "yes 1\n\nyes 2\n"},
      {"not imported", {{"main.tvn", "use \"other\"\nm 1"}, {"lib.tvn", lib}, {"other.tvn", "def f [x]\n  x"}}, "m 1\n"},
      {"three parts", {{"main.tvn", "use \"lib\"\nlib.shown.x 1"}, {"lib.tvn", lib}}, "lib.shown.x 1\n"},
      {"a nested macro form is an ordinary form",
       {{"main.tvn", "macro m [x]\n  syntax\n    x\ndef f [y]\n  macro n [z]\n    syntax\n      z\n  n 1"}},
       "def f [y]\n  macro n [z]\n    syntax\n      z\n  n 1\n"},
  };
  for (const Case& c : cases) {
    const expansion e = expandFiles(c.files);
    // An unexpected diagnostic takes the place of the source text, so a mismatch prints the reason
    // for the failure.
    EXPECT_EQ(e.ok() ? e.source("main.tvn") : e.error(), c.expected) << c.what;
  }
}

// m0 expands to m1, ..., the last to `done` (or to nothing).
std::string chain(int macros) {
  std::string text;
  for (int i = 0; i < macros; ++i) {
    text += fmt::format("macro m{} []\n  syntax\n", i);
    if (i + 1 < macros) text += fmt::format("    m{}\n", i + 1);
    else text += "    done\n";
  }
  return text + "m0\n";
}

TEST(ExpansionDriver, DepthLimit) {
  // The forms made at depth 99 are expanded at depth 100; an invocation
  // found at depth 100 fails, even when its result holds no invocation.
  EXPECT_EQ(expandText(chain(100)).source("main.tvn"), "done\n");
  // m0 runs at depth 0, so m100 is met at depth 100 and refused. The position is that of the `m0`
  // written in the program, after 101 * 3 = 303 lines of macros, and not that of a template.
  EXPECT_EQ(expandText(chain(101)).error(), "S0010 main.tvn:304:1: macro expansion exceeded 100 steps");
  // An empty result at that depth has no form to point at.
  std::string vanishing;
  // m0 to m99 each hand on to the next, so m100 is met at depth 100. Called without arguments, its
  // rule matches an empty x and splices nothing, which leaves the diagnostic at 0:0.
  for (int i = 0; i < 100; ++i) vanishing += fmt::format("macro m{} []\n  syntax\n    m{}\n", i, i + 1);
  vanishing += "macro m100\n  rules\n    rule [x ...]\n      syntax\n        splice-syntax x\nm0\n";
  EXPECT_EQ(expandText(vanishing).error(), "S0010 main.tvn:0:0: macro expansion exceeded 100 steps");
}

// The count runs across the whole program, not down one chain: these invocations are all at the
// top level and none leads to another.
TEST(ExpansionDriver, InvocationLimit) {
  auto program = [](int invocations, bool infix) {
    std::string text = "use \"std/infix\"\nmacro m [x]\n  syntax\n    x\n";
    for (int i = 0; i < invocations; ++i) text += "m 1\n";
    if (infix) text += "infix.expression (a + b)\ninfix.infix (c * d)\n";
    return text;
  };
  // Exactly 10,000 calls of m are accepted, and the two infix forms on top of them do not push the
  // count past the limit.
  const expansion within = expandText(program(10000, true));
  ASSERT_TRUE(within.ok()) << within.error();
  EXPECT_EQ(within.trace.size(), 10000u);  // infix invocations record no step
  EXPECT_EQ(expandText(program(10001, false)).error(),
            "S0010 main.tvn:10005:1: macro expansion exceeded 10000 invocations");
}

TEST(ExpansionDriver, ExpressionPositionsTakeExactlyOneForm) {
  const std::string two = "macro two []\n  syntax\n    a\n    b\n";
  EXPECT_EQ(expandText(two + "f (two)").error(), "S0010 main.tvn:5:3: an expression macro must expand to exactly one form");
  EXPECT_EQ(expandText(two + "f \"{two}\"").error(),
            "S0010 main.tvn:5:5: an interpolation macro must expand to exactly one form");
  EXPECT_EQ(expandText(two + "two").source("main.tvn"), "a\n\nb\n");
  EXPECT_EQ(expandText(two + "f [(two)]").error(), "S0010 main.tvn:5:4: an expression macro must expand to exactly one form");
}

// The stack runs from the innermost macro outwards: inner, which failed for want of a second
// argument, then outer, which called it.
TEST(ExpansionDriver, FailuresCarryTheMacroStack) {
  const fileList files = {
      {"main.tvn", "use \"lib\"\n  outer\nouter 1\n"},
      {"lib.tvn", "macro inner [x y]\n  syntax\n    x\nmacro outer [x]\n  syntax\n    inner x\n"},
  };
  const expansion e = expandFiles(files);
  ASSERT_EQ(e.diagnostics.size(), 1u);
  const Diagnostic& d = e.diagnostics[0];
  EXPECT_EQ(d.message, "macro inner expects 2 arguments");
  ASSERT_EQ(d.macroStack.size(), 2u);
  EXPECT_EQ(d.macroStack[0].macro, "lib.tvn::inner");
  // The call `inner x` is written in lib.tvn's template, yet its invocation is recorded in
  // main.tvn, where the expansion began.
  EXPECT_EQ(d.macroStack[0].invocation.module, "main.tvn");
  EXPECT_EQ(d.macroStack[1].macro, "lib.tvn::outer");
  EXPECT_EQ(d.macroStack[1].definition.module, "lib.tvn");
  EXPECT_EQ(d.macroStack[1].invocation.span.start.line, 3);
}

TEST(ExpansionDriver, ErrorsNameTheModuleTheyAreIn) {
  // The template's own fault is in the declaring module; a call's fault in
  // the calling one.
  const fileList files = {
      {"main.tvn", "use \"lib\"\n  m\n  n\nn\n  a\n"},
      {"lib.tvn", "macro m [x]\n  syntax\n    x\nmacro n [body]\n  syntax\n    f body\nm 1 2\n"},
  };
  // The bad call `m 1 2` stands in lib.tvn itself, so that module is named even though it also
  // declares the macro.
  EXPECT_EQ(expandFiles(files).error(), "S0010 lib.tvn:7:1: macro m expects 1 argument");
  const fileList fixed = {files[0], {"lib.tvn", "macro n [body]\n  syntax\n    f body\n"}};
  EXPECT_EQ(expandFiles(fixed).error(), "S0010 lib.tvn:3:7: a block macro argument cannot be used as a value");
}

// Steps are recorded depth first: an outer call, then the two inner calls it produced, and only
// then the next outer call. A depth counts the expansions that led to the invocation, so written
// calls have 0.
TEST(ExpansionDriver, TraceOrderAndDepths) {
  const expansion e = expandText(
      "macro inner [x]\n  syntax\n    leaf x\nmacro outer [x]\n  syntax\n    inner x\n    inner x\nouter 1\nouter 2\n");
  ASSERT_TRUE(e.ok()) << e.error();
  ASSERT_EQ(e.trace.size(), 6u);
  const std::vector<std::pair<std::string, int>> expected = {
      {"main.tvn::outer", 0}, {"main.tvn::inner", 1}, {"main.tvn::inner", 1},
      {"main.tvn::outer", 0}, {"main.tvn::inner", 1}, {"main.tvn::inner", 1},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(e.trace[i].Macro, expected[i].first) << i;
    EXPECT_EQ(e.trace[i].Depth, expected[i].second) << i;
  }
  // The step holds the forms before they were expanded further.
  ASSERT_EQ(e.trace[0].Result.size(), 2u);
  // The head made by the template is already qualified with the module that declares inner, while
  // the form itself is still unexpanded.
  EXPECT_EQ(e.trace[0].Result[0].Head(), "main.tvn::inner");
  EXPECT_EQ(e.trace[0].Definition.span.start.line, 4);
  EXPECT_EQ(e.trace[3].Invocation.span.start.line, 9);
}

}  // namespace
}  // namespace tavrine::expander::testing

namespace tavrine::expander::testing {
namespace {

// The cap concerns what an expansion would make, not the size of its argument: the same argument
// used twice, about 20,000 nodes, is accepted.
TEST(ExpansionDriver, NodeCap) {
  // An argument of 10,001 nodes used 1,001 times would make more than ten
  // million nodes: refused before anything is copied.
  auto program = [](int uses) {
    std::string text = "macro spread [x]\n  syntax\n    f";
    for (int i = 0; i < uses; ++i) text += " x";
    text += "\nspread [";
    // The elements are 10,000 nodes and the vector around them one more; 10,001 * 1,001 =
    // 10,011,001 is just over the cap.
    for (int i = 0; i < 10000; ++i) text += i ? " 1" : "1";
    return text + "]\n";
  };
  EXPECT_EQ(expandText(program(1001)).error(), "S0010 main.tvn:4:1: macro expansion exceeded 10000000 nodes");
  EXPECT_TRUE(expandText(program(2)).ok());
}

}  // namespace
}  // namespace tavrine::expander::testing
