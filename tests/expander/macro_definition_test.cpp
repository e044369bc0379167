// Macro declarations: the three kinds, every refusal at its place, and the
// rendering of rule patterns in the no-match message.
#include <gtest/gtest.h>

#include "expander/expansion_fixture.h"
#include "expander/macro_definition.h"
#include "phase0/syntax/reader.h"

namespace tavrine::expander::testing {

using namespace tavrine::phase0;

namespace {

// Each text goes through the whole expansion, and the compared string includes line and column, so
// a refusal at the wrong place fails too. Refusals of a macro's header or body point at the macro,
// 1:1. Those about a rule point at the rule or at the exact pattern item: in `rule [x ... ...]`,
// indented by four, the second repetition starts at column 17. The duplicate macro is reported at
// the second name, not at its `macro` word.
TEST(MacroDeclarations, Refusals) {
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"no name", "macro", "S0010 main.tvn:1:1: macro requires a simple name"},
      {"dotted name", "macro a.b\n  rules\n    rule []\n      syntax\n        x", "S0010 main.tvn:1:1: macro requires a simple name"},
      {"rules block missing", "macro m\n  syntax\n    x", "S0010 main.tvn:1:1: a parameterless macro declaration requires one nonempty rules block"},
      {"empty rules block", "macro m\n  rules", "S0010 main.tvn:1:1: a parameterless macro declaration requires one nonempty rules block"},
      {"return type without arrow", "macro m [x] Syntax\n  syntax\n    x", "S0010 main.tvn:1:1: macro return type must use -> Type"},
      {"dotted parameter", "macro m [a.b]\n  syntax\n    x", "S0010 main.tvn:1:1: macro parameters must be names with optional types"},
      {"literal parameter", "macro m [1]\n  syntax\n    x", "S0010 main.tvn:1:1: macro parameters must be names with optional types"},
      {"duplicate parameter", "macro m [a b a]\n  syntax\n    x", "S0010 main.tvn:1:1: duplicate macro parameter a"},
      {"two bodies", "macro m [a]\n  syntax\n    x\n  syntax\n    y", "S0010 main.tvn:1:1: macro body must be one syntax or expand block"},
      {"empty template", "macro m [a]\n  syntax", "S0010 main.tvn:1:1: macro body must be one nonempty syntax or expand block"},
      {"rules under parameters", "macro m [a]\n  rules\n    rule [x]\n      syntax\n        x",
       "S0010 main.tvn:1:1: macro body must be one nonempty syntax or expand block"},
      {"five header terms", "macro m [a] -> Syntax x\n  syntax\n    x", "S0010 main.tvn:1:1: macro requires a name, parameter vector, and optional return type"},
      {"third term not a vector", "macro m x\n  syntax\n    x", "S0010 main.tvn:1:1: macro requires a name, parameter vector, and optional return type"},
      {"rule shape", "macro m\n  rules\n    rule [x]\n      syntax\n        x\n    rule x\n      syntax\n        x",
       "S0010 main.tvn:6:5: rule requires one pattern vector and one syntax template"},
      {"rule without template", "macro m\n  rules\n    rule [x]", "S0010 main.tvn:3:5: rule requires one pattern vector and one syntax template"},
      {"repetition first", "macro m\n  rules\n    rule [... x]\n      syntax\n        x", "S0010 main.tvn:3:11: ... must follow a pattern"},
      {"repetition twice", "macro m\n  rules\n    rule [x ... ...]\n      syntax\n        x", "S0010 main.tvn:3:17: ... must follow a pattern"},
      {"variable twice across nesting", "macro m\n  rules\n    rule [x [y x]]\n      syntax\n        x",
       "S0010 main.tvn:3:16: duplicate rule pattern variable x"},
      {"dotted pattern", "macro m\n  rules\n    rule [a.b]\n      syntax\n        x",
       "S0010 main.tvn:3:11: rule patterns accept names, _, nested vectors/groups, :literal identifiers, literal values, and repetition"},
      {"annotation pattern", "macro m\n  rules\n    rule [a: Int]\n      syntax\n        x",
       "S0010 main.tvn:3:11: rule patterns accept names, _, nested vectors/groups, :literal identifiers, literal values, and repetition"},
      {"duplicate macro", "macro m [a]\n  syntax\n    a\nsyntax\n  macro m [a]\n    syntax\n      a",
       "S0010 main.tvn:5:9: duplicate macro m"},
  };
  // A text that is wrongly accepted yields an empty error and so fails against its expected
  // message. EXPECT_EQ lets the remaining rows run, and `what` tells which one failed.
  for (const Case& c : cases) {
    const expansion e = expandText(c.text);
    EXPECT_EQ(e.error(), c.error) << c.what;
  }
}

TEST(MacroDeclarations, DuplicateMacroPointsAtTheFirstDeclaration) {
  const expansion e = expandText("macro m [a]\n  syntax\n    a\nsyntax\n  macro m [a]\n    syntax\n      a");
  // Both sizes are checked fatally before the elements are read.
  ASSERT_EQ(e.diagnostics.size(), 1u);
  ASSERT_EQ(e.diagnostics[0].secondary.size(), 1u);
  EXPECT_EQ(e.diagnostics[0].secondary[0].start.line, 1);
  EXPECT_EQ(e.diagnostics[0].secondary[0].end.line, 3);
}

// Parses three declarations and hands each to parseMacroDefinition directly, without running an
// expansion. The forms are indexed in text order: the rule macro, the template, then the
// procedural macro.
TEST(MacroDeclarations, KindsAndTheirParts) {
  auto parsed = Parse(
      "macro when\n  rules\n    rule [c body ...]\n      syntax\n        if c\n    rule [_ :else \"s\" 1 2.5 true nil (g ...) [v]]\n      syntax\n        x\n"
      "macro t []\n  syntax\n    x\n"
      "macro cond [body: Syntax] -> Syntax\n  expand\n    body\n");
  ASSERT_TRUE(parsed.diagnostics.empty());
  auto rule = parseMacroDefinition(parsed.module->forms[0], "std/control.tvn");
  ASSERT_TRUE(rule) << rule.error().message;
  // The stored name is qualified with the module path passed as the second argument.
  EXPECT_EQ(rule->name, "std/control.tvn::when");
  ASSERT_EQ(rule->rules.size(), 2u);
  EXPECT_FALSE(rule->isTemplate());
  // Patterns must render back to their source spelling, including literals, nested groups and
  // repetitions, because the no-match message below is built from them.
  EXPECT_EQ(renderMacroPatternList(rule->rules[0].patterns), "[c body ...]");
  EXPECT_EQ(renderMacroPatternList(rule->rules[1].patterns), "[_ :else \"s\" 1 2.5 true nil (g ...) [v]]");
  // The message uses the short name `when`, not the qualified one, and joins the patterns of both
  // rules with "or". The 0 passed here is the argument count it reports.
  EXPECT_EQ(macroRuleShapeMessage(*rule, 0),
            "macro when did not match 0 arguments; expected [c body ...] or [_ :else \"s\" 1 2.5 true nil (g ...) [v]]");

  auto plain = parseMacroDefinition(parsed.module->forms[1], "main.tvn");
  ASSERT_TRUE(plain);
  // An empty parameter vector still makes a template. Leaving the vector out altogether is what
  // calls for a rules block.
  EXPECT_TRUE(plain->isTemplate());
  EXPECT_TRUE(plain->params.empty());

  auto procedural = parseMacroDefinition(parsed.module->forms[2], "std/control.tvn");
  ASSERT_TRUE(procedural);
  EXPECT_TRUE(procedural->isProcedural());
  // The transformer's name is the module path, a fixed prefix and the macro's short name joined
  // together, so `cond` ends it.
  EXPECT_EQ(procedural->transformerName, "std/control.tvn::__syntax_transformer_cond");
  // The type annotation is dropped from the parameter list: `body: Syntax` leaves just "body".
  EXPECT_EQ(procedural->params, std::vector<std::string>{"body"});
  ASSERT_TRUE(procedural->returnTerm);
  EXPECT_EQ(procedural->transformerBody.size(), 1u);
}

// Edits the parse tree after the definition was made and expects the definition to be unaffected,
// so it must hold copies and not references into the tree.
TEST(MacroDeclarations, TemplatesKeepTheirOwnCopies) {
  auto parsed = Parse("macro t [a]\n  syntax\n    a x\n");
  auto definition = parseMacroDefinition(parsed.module->forms[0], "main.tvn");
  ASSERT_TRUE(definition);
  // The path leads from the macro to its syntax block, then to the line `a x`, whose second term
  // is x.
  parsed.module->forms[0].children[0].children[0].terms[1].text = "changed";
  // A plain template is stored as a rule too, with its lines in `legacy`.
  EXPECT_EQ(definition->rules[0].legacy[0].terms[1].text, "x");
}

// Guards against refusing too much. Several repetitions in one pattern are fine as long as each
// follows its own item, including `_` and the literal :k. In macro n both rules use x, which is
// allowed because variable names need to be unique only within one rule. Neither macro is called,
// so only the declarations are checked.
TEST(MacroDeclarations, SeveralRepetitionsAndRepeatedLiteralsAreAccepted) {
  const expansion e = expandText(
      "macro m\n  rules\n    rule [a ... _ ... :k ... b ...]\n      syntax\n        x\nmacro n\n  rules\n    rule [x]\n      syntax\n        x\n    rule [x y]\n      syntax\n        x");
  EXPECT_TRUE(e.ok()) << e.error();
}

}  // namespace
}  // namespace tavrine::expander::testing
