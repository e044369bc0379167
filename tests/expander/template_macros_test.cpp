// Template macros: how arguments bind to parameters, and how they are
// substituted into the template.
#include <gtest/gtest.h>

#include "expander/expansion_fixture.h"

namespace tavrine::expander::testing {

using namespace tavrine::phase0;

namespace {

// Expands macros whose body is a plain `syntax` template and compares the result or the error
// text. A call first hands its inline terms and its block of child lines to the parameters, then
// the template is copied with the parameter names replaced. The tests follow that order: binding
// and its arity errors, then the positions where an argument may stand, and last the spans of the
// copied forms and terms.
TEST(TemplateMacros, ArgumentBinding) {
  const std::string two = "macro pair [a b]\n  syntax\n    show a\n    b\n";
  const std::string three = "macro three [a b c]\n  syntax\n    show a\n    b\n    c\n";
  // Inline terms fill the parameters from the left, leaving r. If r is 1, the last parameter takes
  // the whole block; if r is larger, the block needs exactly r forms, so `three 1` works with two
  // lines and fails with three. With r at 0 a block is an error.
  expectExpansions({
      {"two inline", two + "pair 1 2", "show 1\n\n2\n"},
      {"one inline, one block form", two + "pair 1\n  x y", "show 1\n\nx y\n"},
      // The last parameter takes the whole block, however long.
      {"one inline, two block forms", two + "pair 1\n  x\n  y", "show 1\n\nx\n\ny\n"},
      {"two inline and a block", two + "pair 1 2\n  x", "S0010 main.tvn:5:1: macro pair expects 2 arguments"},
      {"too many inline", two + "pair 1 2 3", "S0010 main.tvn:5:1: macro pair expects 2 arguments"},
      {"one inline, no block", two + "pair 1", "S0010 main.tvn:5:1: macro pair expects 2 arguments"},
      {"no argument", two + "pair", "S0010 main.tvn:5:1: macro pair expects 2 arguments"},
      {"one form each", three + "three 1\n  x\n  y", "show 1\n\nx\n\ny\n"},
      {"r = 2 with three forms", three + "three 1\n  x\n  y\n  z", "S0010 main.tvn:6:1: macro three expects 3 arguments"},
      {"block for no parameters", "macro none []\n  syntax\n    x\nnone\n  y", "S0010 main.tvn:4:1: macro none expects 0 arguments"},
      {"no parameters", "macro none []\n  syntax\n    x\nnone", "x\n"},
      {"one parameter, whole block", "macro one [body]\n  syntax\n    before\n    body\none\n  a\n  b\n  c",
       "before\n\na\n\nb\n\nc\n"},
  });
}

TEST(TemplateMacros, ArityPointsAtTheDeclaration) {
  const expansion e = expandText("macro pair [a b]\n  syntax\n    a\npair 1");
  ASSERT_EQ(e.diagnostics.size(), 1u);
  ASSERT_EQ(e.diagnostics[0].secondary.size(), 1u);
  EXPECT_EQ(e.diagnostics[0].secondary[0].start.line, 1);
  EXPECT_EQ(e.diagnostics[0].macroStack.size(), 1u);
}

TEST(TemplateMacros, Substitution) {
  const std::string block = "macro wrap [body]\n  syntax\n";
  // A block may stand where a whole line can. In parentheses it fits if it has one form, which
  // becomes the content of the group, so `f (body)` gives `f (g 1)`. As a bare value it is refused
  // even with one form. A name such as body.name is not the parameter and stays as written.
  expectExpansions({
      {"inline argument as a line", "macro m [x]\n  syntax\n    x\nm (f 1)", "(f 1)\n"},
      {"term positions", "macro m [x]\n  syntax\n    g x [x 1] (h x)\nm 5", "g 5 [5 1] (h 5)\n"},
      {"interpolation", "macro m [x]\n  syntax\n    print \"v={x}\"\nm 5", "print \"v={5}\"\n"},
      {"dotted names stay", "macro m [body]\n  syntax\n    show body.name\nm 5", "show body.name\n"},
      {"block in a one-form group", block + "    f (body)\nwrap\n  g 1", "f (g 1)\n"},
      {"block in a group, two forms", block + "    f (body)\nwrap\n  g 1\n  g 2",
       "S0010 main.tvn:3:7: a block macro argument cannot expand inside parentheses"},
      {"block as a value", block + "    f body\nwrap\n  g 1",
       "S0010 main.tvn:3:7: a block macro argument cannot be used as a value"},
      {"block in an interpolation", block + "    f \"{body}\"\nwrap\n  g 1\n  g 2",
       "S0010 main.tvn:3:9: a block macro argument cannot expand inside interpolation"},
      {"children of template lines", block + "    when ok\n      body\nwrap\n  a\n  b", "when ok\n  a\n  b\n"},
  });
}

TEST(TemplateMacros, FormsTakeTheInvocationSpanAndTermsKeepTheirs) {
  const expansion e = expandText("macro m [x]\n  syntax\n    g x\n\n\nm 5");
  ASSERT_TRUE(e.ok()) << e.error();
  const Form& f = *e.unit("main.tvn")->forms[0];
  EXPECT_EQ(f.span.start.line, 6);
  EXPECT_EQ(f.terms[0].span.start.line, 3);  // the template's g
  EXPECT_EQ(f.terms[1].span.start.line, 6);  // the argument
}

}  // namespace
}  // namespace tavrine::expander::testing
