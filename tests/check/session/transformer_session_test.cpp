// Procedural macros run by the checking session: phase-1 helpers, what a
// failing or runaway transformer gives, the caps on what one returns, and
// the hygiene of introduced and intentionally captured names.
#include <gtest/gtest.h>

#include "check/session/expansion_through_session.h"
#include "check/eval/value_text.h"

namespace tavrine::check::testing {

using namespace tavrine::phase0;
using namespace tavrine::expander;

namespace {

struct TransformerCase {
  const char* what;
  std::string text;
  std::string expected;  // the entry after expansion, or its first error
};

TEST(TransformerSession, TransformersAndTheirHelpers) {
  const TransformerCase cases[] = {
      {"helper from the syntax block",
       "syntax\n  def wrap [s: Syntax] -> Syntax\n    syntax\n      show (unsyntax s)\n"
       "macro shout [x: Syntax] -> Syntax\n  expand\n    wrap x\nshout 1",
       "show 1\n"},
      {"helper of another module through use syntax",
       "use syntax \"lib\"\nmacro twice [x: Syntax] -> Syntax\n  expand\n    lib.pair x\ntwice 2", "f 2 2\n"},
      {"the argument lines given back",
       "macro keep [body: Syntax] -> Syntax\n  expand\n    body\nkeep\n  a 1\n  b 2", "a 1\n\nb 2\n"},
      {"an empty sequence removes the invocation",
       "macro drop [x: Syntax] -> Syntax\n  expand\n    syntax.sequence-of []\ndrop 1\nafter", "after\n"},
      {"a result that invokes another procedural macro",
       "macro inner [x: Syntax] -> Syntax\n  expand\n    syntax\n      got (unsyntax x)\n"
       "macro outer [x: Syntax] -> Syntax\n  expand\n    syntax\n      inner (unsyntax x)\nouter 3",
       "got 3\n"},
      {"forms built with the builtins",
       "macro call [x: Syntax] -> Syntax\n  expand\n    syntax.form-of (syntax.identifier x \"print\") "
       "[x (syntax.literal x 2.5) (syntax.literal x \"s\")] nil\ncall 1",
       "print 1 2.5 \"s\"\n"},
  };
  for (const TransformerCase& c : cases) {
    const Files files = {{"main.tvn", c.text},
                         {"lib.tvn", "syntax\n  def pair [s: Syntax] -> Syntax\n    syntax\n      f (unsyntax s) (unsyntax s)\n"}};
    EXPECT_EQ(expandThroughSession(files).text, c.expected) << c.what;
  }
}

// `grow s n`: a form whose two children are both `grow s (n - 1)`, one
// shared tree.
const std::string kDoubling =
    "  def pair [s: Syntax] -> Syntax\n    syntax.form-of (syntax.identifier s \"pair\") [] (syntax.sequence-of [s s])\n"
    "  def grow [s: Syntax n: Int] -> Syntax\n    if (= n 0)\n      syntax.form-of (syntax.identifier s \"leaf\") [] nil\n"
    "      pair (grow s (- n 1))\n";

// Every way a transformer can go wrong ends in one diagnostic; bounds and
// wrong results point at the invocation, where the user can act.
TEST(TransformerSession, BadTransformersGiveOneDiagnosticAtTheInvocation) {
  const TransformerCase cases[] = {
      {"recursion without end",
       "syntax\n  def down [n: Int] -> Int\n    + 1 (down n)\nmacro m [x: Syntax] -> Syntax\n  expand\n    down 0\n    x\n"
       "def f []\n  m 1",
       "S0010 main.tvn:9:3: VM call stack exceeded 1024 frames"},
      {"a loop", "syntax\n  def spin [n: Int] -> Int\n    spin (+ n 1)\nmacro m [x: Syntax] -> Syntax\n  expand\n    spin 0\n    x\nm 1",
       "S0010 main.tvn:8:1: VM instruction limit exceeded"},
      {"walked recursion without end",
       "macro m [x: Syntax] -> Syntax\n  expand\n    let f\n      fn [g]\n        g g\n    f f\nm 1",
       "S0010 main.tvn:7:1: evaluation exceeded 4096 nested calls"},
      // Copying a shared tree into another context costs a step per node,
      // so a tree doubled forty times is refused by the step bound.
      {"a copy past the step bound",
       "syntax\n" + kDoubling +
           "macro m [x: Syntax] -> Syntax\n  expand\n    syntax.introduce-at-call-site x (grow x 40)\nm 1",
       "S0010 main.tvn:11:1: evaluation exceeded 10000000 steps"},
      {"a String", "macro m [x]\n  expand\n    \"text\"\nm 1", "S0010 main.tvn:4:1: macro transformer must return Syntax"},
      {"a term", "macro m [x: Syntax] -> Syntax\n  expand\n    x\nm 1",
       "S0010 main.tvn:4:1: macro transformer must return a form or form sequence"},
      {"syntax.error at the syntax it names",
       "macro m [x: Syntax] -> Syntax\n  expand\n    syntax.error x \"no thanks\"\nm 1 ", "S0010 main.tvn:4:3: no thanks"},
      // The same builtins called from a compiled helper, which finds them
      // once: the failure and the error at the same places.
      {"a syntax builtin failing in a compiled helper",
       "syntax\n  def h [s: Syntax] -> String\n    syntax.head s\nmacro m [x: Syntax] -> Syntax\n  expand\n"
       "    let k (h x)\n    x\nm 1",
       "S0010 main.tvn:3:5: syntax.head expects one Syntax form"},
      {"syntax.error from a compiled helper",
       "syntax\n  def h [s: Syntax] -> Syntax\n    syntax.error s \"stop here\"\nmacro m [x: Syntax] -> Syntax\n"
       "  expand\n    h x\nm 1",
       "S0010 main.tvn:7:3: stop here"},
      // Forty calls that double one shared tree would make 2^40 nodes.
      {"a result past the node cap",
       "syntax\n" + kDoubling + "macro m [x: Syntax] -> Syntax\n  expand\n    grow x 40\nm 1",
       "S0010 main.tvn:11:1: macro expansion exceeded 10000000 nodes"},
  };
  for (const TransformerCase& c : cases) {
    const sessionExpansion e = expandThroughSession({{"main.tvn", c.text}});
    EXPECT_EQ(e.text, c.expected) << c.what;
    EXPECT_EQ(e.diagnostics.size(), 1u) << c.what;
  }
}

TEST(TransformerSession, AFailedCallKeepsItsOwnDiagnosticAndNamesTheMacro) {
  // A division by zero in transformer code: reported at that code, in the
  // macro's module, with the declaration and the invocation beside it.
  const sessionExpansion e = expandThroughSession(
      {{"main.tvn", "use syntax \"lib\"\nlib.m 1\n"},
       {"lib.tvn", "syntax\n  export [m]\n  macro m [x: Syntax] -> Syntax\n    expand\n"
                   "      let n (/ 1 (length (syntax.terms x)))\n      x\n"}});
  ASSERT_EQ(e.diagnostics.size(), 1u) << e.text;
  const Diagnostic& d = e.diagnostics[0];
  EXPECT_NE(d.code, "S0010") << e.text;
  EXPECT_EQ(d.path, "lib.tvn");
  EXPECT_EQ(d.primary.start.line, 5) << e.text;
  ASSERT_FALSE(d.secondary.empty());
  EXPECT_EQ(d.secondary.back().start.line, 3);
  ASSERT_EQ(d.macroStack.size(), 1u);
  EXPECT_EQ(d.macroStack[0].macro, "lib.tvn::m");
  EXPECT_EQ(d.macroStack[0].invocation.module, "main.tvn");
  EXPECT_EQ(d.macroStack[0].invocation.span.start.line, 2);
}

TEST(TransformerSession, OnlyProceduralMacrosBuildOne) {
  // Phase-1 code that would fail is never run without a procedural macro.
  EXPECT_EQ(expandThroughSession({{"main.tvn", "syntax\n  const bad (/ 1 0)\nmacro t [x]\n  syntax\n    got x\nt 1"}}).text,
            "got 1\n");
  // With one, the phase-1 constants are evaluated, so the fault shows even
  // though the macro is never invoked.
  const sessionExpansion e = expandThroughSession(
      {{"main.tvn", "syntax\n  const bad (/ 1 0)\nmacro m [x: Syntax] -> Syntax\n  expand\n    x\n1"}});
  ASSERT_EQ(e.diagnostics.size(), 1u);
  EXPECT_EQ(e.diagnostics[0].primary.start.line, 2) << e.text;
}

// Values of `probe` in a session built from the program.
std::string probe(const std::string& program, const std::string& call) {
  SessionResult built = sessionFromTexts({{"main.tvn", program}});
  if (!built.session) return describeAll(built.diagnostics).front();
  EvalResult r = evalIn(*built.session, "main.tvn", call);
  if (!r.ok()) return describe(*r.diagnostic);
  return displayValue(r.value);
}

TEST(TransformerSession, IntroducedBindersCaptureOnlyOnPurpose) {
  const std::string hidden =
      "macro with-tmp [body: Syntax] -> Syntax\n  expand\n    syntax\n      let tmp 1\n      splice-syntax body\n"
      "def f [tmp]\n  with-tmp\n    tmp\n";
  EXPECT_EQ(probe(hidden, "f 5"), "5");
  const std::string captured =
      "macro with-it [body: Syntax] -> Syntax\n  expand\n"
      "    let it (syntax.introduce-at-call-site body (syntax.identifier body \"it\"))\n"
      "    syntax\n      let (unsyntax it) 42\n      splice-syntax body\n"
      "def g [it]\n  with-it\n    it\n";
  EXPECT_EQ(probe(captured, "g 5"), "42");
  // A name quoted by the transformer itself stays the macro's own.
  const std::string quoted =
      "macro with-own [body: Syntax] -> Syntax\n  expand\n    syntax\n      let it 42\n      splice-syntax body\n"
      "def h [it]\n  with-own\n    it\n";
  EXPECT_EQ(probe(quoted, "h 5"), "5");
}

}  // namespace
}  // namespace tavrine::check::testing
