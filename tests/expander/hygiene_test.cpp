// Hygiene: names a macro introduces neither capture nor are captured by
// the caller's, unless the macro binds a name the caller gave it. Binding
// ids are shown as #n, numbered by first appearance.
#include <gtest/gtest.h>

#include "expander/expansion_fixture.h"

namespace tavrine::expander::testing {
namespace {

// The final `true` selects bound output, so "#n" shows which binder a reference belongs to and a
// bare name is unbound. In the first case the caller's tmp is #1, and the two calls of twice
// introduce #2 and #3 while the argument they pass still prints as tmp#1. The two async cases
// differ in where the body stands: an indented body gives the parameter an id, a fourth term on
// the line does not.
TEST(Hygiene, Templates) {
  expectExpansions({
      {"a template's let does not capture",
       "macro twice [x]\n  syntax\n    let tmp x\n    + tmp tmp\nlet tmp 5\ntwice tmp\ntwice tmp",
       "let tmp#1 5\nlet tmp#2 tmp#1\n+ tmp#2 tmp#2\nlet tmp#3 tmp#1\n+ tmp#3 tmp#3\n"},
      // The binder keeps the caller's (unbound) name, so the caller's
      // later `show n` names it.
      {"a parameter-named binder is left to the caller",
       "macro bind [name value]\n  syntax\n    let name value\nbind n 3\nshow n",
       "let n 3\nshow n\n"},
      {"a let with a body keeps its binder to the body",
       "macro m [x]\n  syntax\n    let tmp\n      x\n      use tmp\n      again tmp\n    after tmp\nm 1",
       "let tmp#1\n  1\n  use tmp#1\n  again tmp#1\nafter tmp\n"},
      {"function parameters", "macro f [body]\n  syntax\n    fn [v]\n      body v\nf g",
       "fn [v#1]\n  g v#1\n"},
      {"for and its key clause",
       "macro each [xs]\n  syntax\n    for x in xs :key x\n      show x\neach [x]",
       "for x#1 in [x] :key x#1\n  show x#1\n"},
      {"match cases bind their payload for their body only",
       "macro pick [v]\n  syntax\n    match v\n      Some value\n        value\n      None\n        value\npick value",
       "match value\n  Some value#1\n    value#1\n  None\n    value\n"},
      {"dotted references take the root's binding",
       "macro m [x]\n  syntax\n    let p x\n    p.name\nm 1", "let p#1 1\np.name#1\n"},
      {"async fn of three terms binds",
       "macro m []\n  syntax\n    async fn [x]\n      x\nm", "async fn [x#1]\n  x#1\n"},
      {"async fn with an inline body binds nothing",
       "macro m []\n  syntax\n    async fn [x] x\nm", "async fn [x] x\n"},
  }, "", true);
}

// The macro m is declared in each program but not called, so the ids here belong to handwritten
// code. In the three-child let, the first child is the value and stays outside the new binding, so
// it prints as a bare `a`; the two after it are the body and print as a#1. The parameter of f
// shadows the module-level a and therefore gets #2.
TEST(Hygiene, HandwrittenCode) {
  expectExpansions({
      {"module-level flat let",
       "macro m []\n  syntax\n    x\nlet a 1\nshow a\ndef f [a]\n  a\n",
       "let a#1 1\nshow a#1\ndef f [a#2]\n  a#2\n"},
      {"a let of two terms and three children",
       "macro m []\n  syntax\n    x\nlet a\n  a\n  a\n  a\n", "let a#1\n  a\n  a#1\n  a#1\n"},
      {"implement methods", "macro m []\n  syntax\n    x\nimplement Show Int\n  show [self]\n    self\n",
       "implement Show Int\n  show [self#1]\n    self#1\n"},
  }, "", true);
}

// Counterpart of the test above: the same let and show, without a macro declaration, carry no ids
// at all, so bound output equals the source text.
TEST(Hygiene, NoMacroMeansNoBindingIds) {
  const expansion e = expandText("let a 1\nshow a\n");
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e.bound("main.tvn"), "let a 1\nshow a\n");
}

// In a rule template, `unsyntax` marks what comes from the caller. `swap tmp q` puts the caller's
// tmp#1 in the value position, while the unmarked tmp of the template becomes tmp#2. In the second
// case both the let and its use arrive through `body`, so they share #1 after splicing.
TEST(Hygiene, RuleMacros) {
  expectExpansions({
      {"a rule's let does not capture the caller's name",
       "macro swap\n  rules\n    rule [a b]\n      syntax\n        let tmp (unsyntax a)\n        set (unsyntax b) tmp\nlet tmp 1\nswap tmp q",
       "let tmp#1 1\nlet tmp#2 tmp#1\nset q tmp#2\n"},
      {"a caller's binder spliced in keeps its references",
       "macro seq\n  rules\n    rule [body ...]\n      syntax\n        splice-syntax body\nseq\n  let y 2\n  show y",
       "let y#1 2\nshow y#1\n"},
  }, "", true);
}

// The parameter m shadows the macro inside f, so `m 1` stays a call of m#1. Outside f the name
// still means the macro, and `m 2` becomes `expanded 2`.
TEST(Hygiene, BoundHeadsAreNeverExpanded) {
  const expansion e = expandText("macro m [x]\n  syntax\n    expanded x\ndef f [m]\n  m 1\nm 2");
  ASSERT_TRUE(e.ok()) << e.error();
  EXPECT_EQ(e.bound("main.tvn"), "def f [m#1]\n  m#1 1\nexpanded 2\n");
}

// lib does not export helper, and main defines another function of that name. The helper written
// in the template must still mean lib's, which the output shows as `lib.tvn::helper`. Both a
// parameter macro and a rule macro are called, since both kinds have to keep this.
TEST(Hygiene, TheMacroModulesPrivateHelperBeatsTheCallers) {
  const fileList files = {
      {"main.tvn",
       "use \"lib\"\n  twice\n  rule-twice\ndef helper [x]\n  x\ntwice 1\nrule-twice 2\n"},
      {"lib.tvn",
       "export [twice rule-twice]\ndef helper [x]\n  * 2 x\nmacro twice [x]\n  syntax\n    helper x\n"
       "macro rule-twice\n  rules\n    rule [x]\n      syntax\n        helper (unsyntax x)\n"},
  };
  const expansion e = expandFiles(files);
  ASSERT_TRUE(e.ok()) << e.error();
  EXPECT_EQ(e.source("main.tvn"), "def helper [x]\n  x\n\nlib.tvn::helper 1\n\nlib.tvn::helper 2\n");
}

// The reverse direction, with both names on one line: the helper passed as an argument stays
// main's and prints plain, while the helper in the template prints with its module path.
TEST(Hygiene, ArgumentsKeepTheCallersNames) {
  const fileList files = {
      {"main.tvn", "use \"lib\"\n  apply\ndef helper [x]\n  x\napply helper\n"},
      {"lib.tvn", "def helper [x]\n  x\nmacro apply\n  rules\n    rule [f]\n      syntax\n        (unsyntax f) helper\n"},
  };
  const expansion e = expandFiles(files);
  ASSERT_TRUE(e.ok()) << e.error();
  EXPECT_EQ(e.source("main.tvn"), "def helper [x]\n  x\n\nhelper lib.tvn::helper\n");
}

// main selects only outer, so inner has to be found through lib. The result is expanded again
// until no macro is left: `outer 1` gives `inner 1`, which gives `deep 1`.
TEST(Hygiene, TemplateOutputReachesTheMacroModulesOtherMacros) {
  const fileList files = {
      {"main.tvn", "use \"lib\"\n  outer\nouter 1\n"},
      {"lib.tvn", "macro inner [x]\n  syntax\n    deep x\nmacro outer [x]\n  syntax\n    inner x\n"},
  };
  const expansion e = expandFiles(files);
  ASSERT_TRUE(e.ok()) << e.error();
  EXPECT_EQ(e.source("main.tvn"), "deep 1\n");
}

}  // namespace
}  // namespace tavrine::expander::testing
