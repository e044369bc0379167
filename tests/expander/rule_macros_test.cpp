// Rule macros: matching with repetition and backtracking, literals, rule
// order, the no-match message, and the escapes of their templates.
#include <gtest/gtest.h>

#include "expander/expansion_fixture.h"

namespace tavrine::expander::testing {

using namespace tavrine::phase0;

namespace {

const std::string kWhen =
    "macro when\n  rules\n    rule [condition body ...]\n      syntax\n        if (unsyntax condition)\n"
    "          views\n            splice-syntax body\n          views\n";

// A repetition takes as much as it can and gives back what a later pattern needs. With [xs ... y]
// and 1 2 3, y must have one argument, so xs ends up with 1 2 and y with 3. With [a ... b ...]
// nothing is needed later, so a keeps 1 2 and b is empty.
TEST(RuleMacros, Matching) {
  // Inline terms and child lines count together as arguments but keep their kind. When `when` is
  // followed by the lines ready and a, condition is the form ready: the pattern fits, then the
  // template fails, since an inline unsyntax needs a term. Likewise a child line [1] is a form and
  // does not fit [[a]]. The integer literal 0 does not match 00, which goes to the next rule.
  expectExpansions({
      {"condition and three forms", kWhen + "when ok\n  a\n  b\n  c", "if ok\n  views\n    a\n    b\n    c\n  views\n"},
      {"empty repetition", kWhen + "when ok", "if ok\n  views\n  views\n"},
      {"no argument",
       kWhen + "when", "S0010 main.tvn:9:1: macro when did not match 0 arguments; expected [condition body ...]"},
      {"first child form is the condition", kWhen + "when\n  ready\n  a",
       "S0010 main.tvn:5:12: inline unsyntax expects a Syntax term"},
      {"repetition before a variable",
       "macro last\n  rules\n    rule [xs ... y]\n      syntax\n        pick (unsyntax y) [(splice-syntax xs)]\nlast 1 2 3",
       "pick 3 [1 2]\n"},
      {"two repetitions, greedy first",
       "macro m\n  rules\n    rule [a ... b ...]\n      syntax\n        f [(splice-syntax a)] [(splice-syntax b)]\nm 1 2",
       "f [1 2] []\n"},
      {"vector pattern", "macro v\n  rules\n    rule [[a b]]\n      syntax\n        f (unsyntax b) (unsyntax a)\nv [1 2]", "f 2 1\n"},
      {"vector pattern, other length",
       "macro v\n  rules\n    rule [[a b]]\n      syntax\n        f\nv [1 2 3]",
       "S0010 main.tvn:6:1: macro v did not match 1 arguments; expected [[a b]]"},
      {"vector pattern with repetition",
       "macro v\n  rules\n    rule [[a b ...]]\n      syntax\n        f [(splice-syntax b)]\nv [1 2 3]", "f [2 3]\n"},
      {"group pattern", "macro g\n  rules\n    rule [(op x)]\n      syntax\n        (unsyntax op) (unsyntax x)\ng (neg 1)", "neg 1\n"},
      {"child form never matches a vector",
       "macro v\n  rules\n    rule [[a]]\n      syntax\n        f\nv\n  [1]",
       "S0010 main.tvn:6:1: macro v did not match 1 arguments; expected [[a]]"},
      {"string literal", "macro s\n  rules\n    rule [\"on\" x]\n      syntax\n        on (unsyntax x)\n    rule [y x]\n      syntax\n        other (unsyntax x)\ns \"on\" 1\ns on 2",
       "on 1\n\nother 2\n"},
      {"integer literal", "macro s\n  rules\n    rule [0]\n      syntax\n        zero\n    rule [n]\n      syntax\n        some\ns 0\ns 00",
       "zero\n\nsome\n"},
      {"first matching rule wins", "macro r\n  rules\n    rule [x]\n      syntax\n        first\n    rule [y]\n      syntax\n        second\nr 1",
       "first\n"},
      {"a failing template does not try the next rule",
       "macro r\n  rules\n    rule [x]\n      syntax\n        (splice-syntax x)\n    rule [y]\n      syntax\n        second\nr 1",
       "S0010 main.tvn:5:9: inline splice-syntax expects a Syntax sequence"},
      {"nested repetition",
       "macro rows\n  rules\n    rule [[x ...] ...]\n      syntax\n        splice-syntax x\nrows [1 2] [3]",
       "S0010 main.tvn:5:9: child splice-syntax can insert only Syntax forms"},
      {"term result", "macro t\n  rules\n    rule [x]\n      syntax\n        unsyntax x\nt 1", "1\n"},
      {"sequence of two lines", "macro t\n  rules\n    rule []\n      syntax\n        a\n        b\nt", "a\n\nb\n"},
      {"empty sequence expands to nothing",
       "macro t\n  rules\n    rule [x ...]\n      syntax\n        splice-syntax x\nt\nafter", "after\n"},
  });
}

TEST(RuleMacros, NoMatchListsEveryRule) {
  const expansion e = expandText(
      "macro two\n  rules\n    rule [a]\n      syntax\n        a\n    rule [a b :c]\n      syntax\n        a\ntwo");
  // Two rules fail but give one diagnostic: its message joins the patterns in source order, and
  // its secondary spans point at the rule lines, 3 and 6.
  ASSERT_EQ(e.diagnostics.size(), 1u);
  EXPECT_EQ(e.diagnostics[0].message, "macro two did not match 0 arguments; expected [a] or [a b :c]");
  ASSERT_EQ(e.diagnostics[0].secondary.size(), 2u);
  EXPECT_EQ(e.diagnostics[0].secondary[0].start.line, 3);
  EXPECT_EQ(e.diagnostics[0].secondary[1].start.line, 6);
}

TEST(RuleMacros, KeywordLiteralsCompareBindings) {
  // The literal :via is written in lib.tvn, where via is lib's def. other.via names a different
  // def and by has none, so both of those calls fall to the second rule, whose y is a plain
  // variable.
  const fileList files = {
      {"main.tvn",
       "use \"lib\"\n  via\n  m\nuse \"other\"\nm via 1\nm other.via 2\nm by 3\n"},
      {"lib.tvn",
       "def via [x]\n  x\nmacro m\n  rules\n    rule [:via x]\n      syntax\n        yes (unsyntax x)\n    rule [y x]\n      syntax\n        no (unsyntax x)\n"},
      {"other.tvn", "def via [x]\n  x\n"},
  };
  const expansion e = expandFiles(files);
  ASSERT_TRUE(e.ok()) << e.error();
  // `via` is selected from lib (the same binding); other.via resolves elsewhere.
  EXPECT_EQ(e.source("main.tvn"), "yes 1\n\nno 2\n\nno 3\n");
}

TEST(RuleMacros, KeywordLiteralsMatchUnresolvedNamesBySpelling) {
  // Neither to nor from is defined, so there are no bindings to compare: `m to 1` fits :to by its
  // text, and `m from 1` goes on to the second rule.
  const expansion e = expandText(
      "macro m\n  rules\n    rule [:to x]\n      syntax\n        yes (unsyntax x)\n    rule [y x]\n      syntax\n        no\nm to 1\nm from 1");
  ASSERT_TRUE(e.ok()) << e.error();
  EXPECT_EQ(e.source("main.tvn"), "yes 1\n\nno\n");
}

TEST(RuleMacros, QuotationEscapes) {
  const std::string head = "macro q\n  rules\n    rule [x xs ...]\n      syntax\n";
  // The kind of the bound value decides, not its length: xs is empty in `q 1`, yet unsyntax
  // refuses it as a sequence, while an inline splice of it just leaves no term. The evaluator
  // errors point at the expression inside the escape, column 21; the other inline errors point at
  // its opening parenthesis, column 11.
  expectExpansions({
      {"child unsyntax of a term", head + "        unsyntax x\nq 1", "1\n"},
      {"child unsyntax of a sequence", head + "        unsyntax xs\nq 1",
       "S0010 main.tvn:5:9: unsyntax cannot insert a Syntax sequence; use splice-syntax"},
      {"inline unsyntax of a sequence", head + "        f (unsyntax xs)\nq 1", "S0010 main.tvn:5:11: inline unsyntax expects a Syntax term"},
      {"inline splice of forms", head + "        f (splice-syntax xs)\nq 1\n  a", "S0010 main.tvn:5:11: inline splice-syntax can insert only Syntax terms"},
      {"inline splice of nothing", head + "        f (splice-syntax xs) 2\nq 1", "f 2\n"},
      {"escape in a vector", head + "        f [(unsyntax x) (splice-syntax xs)]\nq 1 2 3", "f [1 2 3]\n"},
      {"escape with two expressions", head + "        unsyntax x x\nq 1", "S0010 main.tvn:5:9: unsyntax expects exactly one expression"},
      {"escape with two child lines", head + "        splice-syntax\n          xs\n          xs\nq 1",
       "S0010 main.tvn:5:9: splice-syntax expects exactly one expression"},
      {"escape written as a child line", head + "        splice-syntax\n          xs\nq 1\n  a", "a\n"},
      {"nested quotation", head + "        unsyntax\n          syntax\n            inner\nq 1", "inner\n"},
      {"escape needing the evaluator", head + "        f (unsyntax (first xs))\nq 1",
       "S0010 main.tvn:5:21: this template escape needs the evaluator, which is not in this build"},
      {"a literal as an escape", head + "        f (unsyntax 5)\nq 1",
       "S0010 main.tvn:5:21: this template escape needs the evaluator, which is not in this build"},
      {"interpolation is quoted as a form", head + "        f \"{g (unsyntax x)}\"\nq 7", "f \"{g 7}\"\n"},
      {"template without quoted forms", "macro e\n  rules\n    rule []\n      syntax\ne",
       "S0010 main.tvn:4:7: syntax requires one or more quoted child forms"},
  });
}

// What a macro of another module writes stands at the invocation, so a
// problem in it is reported at the user's call; what the caller wrote keeps
// its own place.
TEST(RuleMacros, FormsWrittenByAnotherModuleStandAtTheInvocation) {
  const fileList files = {
      {"main.tvn", "use syntax \"lib\"\n  twice\n\n\ntwice\n  go 1\n"},
      {"lib.tvn", "syntax\n  macro twice\n    rules\n      rule [body ...]\n        syntax\n          do\n"
                  "            again\n            splice-syntax body\n"},
  };
  const expansion e = expandFiles(files);
  ASSERT_TRUE(e.ok()) << e.error();
  const moduleUnit* unit = e.unit("main.tvn");
  ASSERT_NE(unit, nullptr);
  // The use line leaves no form behind, so the expanded call is the unit's one form.
  ASSERT_EQ(unit->forms.size(), 1u);
  const Form& done = *unit->forms[0];
  ASSERT_EQ(done.children.size(), 2u);
  EXPECT_EQ(done.span.start.line, 5);  // the invocation, not lib.tvn's line 6
  // The term takes the invocation's place too, because another module wrote it; a template in the
  // caller's own file lets its terms keep theirs.
  EXPECT_EQ(done.terms[0].span.start.line, 5);
  EXPECT_EQ(done.children[0].span.start.line, 5);
  EXPECT_EQ(done.children[1].span.start.line, 6);  // the caller's own line
  EXPECT_EQ(done.children[1].terms[1].span.start.column, 6);
}

// The same declaration fails at 4:7 once a call follows it, so the empty template is a problem of
// the call and not of the declaration.
TEST(RuleMacros, TemplateWithoutQuotedFormsIsRefusedOnlyWhenUsed) {
  EXPECT_TRUE(expandText("macro e\n  rules\n    rule []\n      syntax\n").ok());
}

}  // namespace
}  // namespace tavrine::expander::testing
