// A held form (the compiler's way of keeping a large program's definitions
// between its passes) shows the very tree it held, in every field, however
// often it is shown and hidden; a parse that holds its definitions reads,
// once they are shown, as the parse that does not.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "phase0/syntax/reader.h"
#include "phase0/syntax/syntax_clone.h"
#include "phase0/syntax/syntax_tree.h"
#include "program_generator.h"
#include "same_tree.h"

namespace tavrine::phase0 {
namespace {

using testing::treeDifference;

std::string formDifference(const Form& a, const Form& b) { return testing::same_tree_detail::forms("form", a, b, 0); }

ParseResult holdingParse(std::string_view text) { return Parse(text, ParseOptions{.holdDefinitions = true}); }

std::string diagnosticsText(const ParseResult& r) {
  std::string out;
  for (const Diagnostic& d : r.diagnostics) out += d.Error() + "\n";
  return out;
}

// The parse of `text` holding its definitions, shown whole, against the
// plain parse: "" when they are the same tree with the same problems.
std::string heldParseDifference(std::string_view text) {
  ParseResult plain = Parse(text);
  ParseResult held = holdingParse(text);
  if (!plain.module || !held.module) return "no module";
  if (diagnosticsText(plain) != diagnosticsText(held)) return "diagnostics: " + diagnosticsText(held);
  for (Form& form : held.module->forms) {
    if (form.Head() == "def" && !form.held()) return "a definition not held";
    if (form.held() && form.terms.size() > 2) return "a held definition keeps more than its head and name";
    form.releaseHeld();
    if (form.held()) return "released, still held";
  }
  return treeDifference(*plain.module, *held.module);
}

// Each generated program, its top-level forms made the bodies of
// definitions, between forms that are not held.
std::string definitions(uint32_t seed) {
  std::string body = testing::ProgramGenerator(seed).program(1 + static_cast<int>(seed % 4));
  std::string out = "use \"lib\"\n";
  std::string line;
  for (size_t i = 0; i <= body.size(); ++i) {
    if (i < body.size() && body[i] != '\n') {
      line += body[i];
      continue;
    }
    if (!line.empty() && line != "\r") out += "  ";
    out += line + (i < body.size() ? "\n" : "");
    line.clear();
  }
  return "def f" + std::to_string(seed) + " [x: Int ys: Vector[m.Item]] -> Result[Int, String]\n" + out +
         "\nrecord R\n  a: Int\nf" + std::to_string(seed) + " 1\n";
}

TEST(HeldForms, AParseHoldingItsDefinitionsReadsAsOneThatDoesNotOnceShown) {
  for (uint32_t seed = 1; seed <= 120; ++seed) {
    const std::string text = definitions(seed);
    EXPECT_EQ(heldParseDifference(text), "") << text;
  }
}

// Texts whose every part a held image must carry back exactly.
TEST(HeldForms, ShowTheirEdgeCasesAsRead) {
  const std::string longText(70000, 'w');
  const std::string longName(300, 'n');
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"every kind of term",
       "def f [x: Int [a b]] -> Vector[Int]\n  g x :key 12 -7 3.5e2 \"s\" (h x) [x 1] nil true ...\n  + x 1\n"},
      {"spans over several lines", "def f [x]\n  let t \"\"\"\n    one\n      two\n    \"\"\"\n  (g\n"},
      {"columns past ASCII", "def f [é]\n  let s \"é€{g \"ü{x}\"}\"\n  h é 😀 s\n"},
      {"a byte-order mark", "\xEF\xBB\xBF" "def f [x]\n  x\n"},
      {"invalid bytes", "def f [x]\n  g \"\xff\xfe\" x # \xff\n  \xff\n"},
      {"a long text", "def f [x]\n  \"" + longText + "\"\n"},
      {"a long name", "def " + longName + " [" + longName + "]\n  " + longName + "\n"},
      {"empty texts", "def f []\n  \"\"\n  g \"\" \"{x}\"\n"},
      {"a folded chain", "def f [x]\n  if a\n    b\n  elif c\n    d\n  else\n    e\n"},
      {"misplaced lines", "def f [x]\n    x\n  y\n"},
      {"a generic definition", "def map<T U> [xs: Vector[T] f: Fn[T, U]] -> Vector[U]\n  xs\n"},
      {"a definition without a body", "def f [x]\ndef g\n  1\ndef\n  2\n"},
      {"tabs and crlf", "def f [x]\r\n\tx\r\n  y\r\n"},
      {"a deep body", "def f [x]\n" + std::string(300, '(') + "x" + std::string(300, ')') + "\n"},
  };
  for (const auto& [what, text] : cases) EXPECT_EQ(heldParseDifference(text), "") << what;
}

// A form built by hand, with what the reader never writes: details it
// leaves unset, points at the ends of 32 bits, spans that end before they
// start and columns that do not follow their bytes.
Form unusualForm() {
  Form form;
  form.span = Span{{0, 1, 1}, {INT32_MAX, INT32_MAX, INT32_MAX}};
  Term& head = form.terms.emplace_back();
  head.text = "def";
  head.span = Span{{0, 1, 1}, {3, 1, 4}};
  Term& name = form.terms.emplace_back();
  name.text = "f";
  name.details().binding = 0xfedcba9876543210ull;
  Term& parameters = form.terms.emplace_back();
  parameters.kind = TermKind::Vector;
  parameters.span = Span{{INT32_MAX, INT32_MAX, INT32_MAX}, {0, 0, 0}};
  Term& x = parameters.items.emplace_back();
  x.text = "x";
  x.details().partList = {"renamed", "field"};
  x.multiline = true;
  Form& child = form.children.emplace_back();
  child.span = Span{{100, 7, 2}, {90, 3, 50}};
  child.malformed = true;
  child.writtenAsElif = true;
  child.setElseSpan(Span{{5, 2, 9}, {INT32_MAX, 1, 0}});
  Term& group = child.terms.emplace_back();
  group.kind = TermKind::Group;
  group.expr = makeForm();
  group.expr->terms.emplace_back().text = "";
  StringPart& part = group.details().stringParts.emplace_back();
  part.text = "p";
  part.expr = makeForm();
  part.expr->span = Span{{1, 2, 3}, {4, 5, 6}};
  child.children.emplace_back();
  return form;
}

TEST(HeldForms, ShowWhatTheyHeldHoweverOftenShownAndHidden) {
  const Form original = unusualForm();
  Form form = cloneForm(original);
  ASSERT_TRUE(form.hold(2));
  EXPECT_TRUE(form.held());
  EXPECT_TRUE(form.holdsChildren());
  EXPECT_EQ(form.terms.size(), 2u);
  EXPECT_TRUE(form.children.empty());
  EXPECT_EQ(form.terms[1].binding(), 0xfedcba9876543210ull);
  EXPECT_EQ(form.elseSpan(), Span{});
  for (int round = 0; round < 3; ++round) {
    form.showHeldChildren();
    EXPECT_EQ(form.terms.size(), 2u) << "children alone";
    form.showHeldTerms();
    EXPECT_EQ(formDifference(original, form), "") << round;
    form.hideHeldTerms();
    form.hideHeldChildren();
    EXPECT_EQ(form.terms.size(), 2u);
    EXPECT_TRUE(form.children.empty());
  }
  form.releaseHeld();
  EXPECT_FALSE(form.held());
  EXPECT_EQ(formDifference(original, form), "");
  form.hideHeldTerms();
  form.hideHeldChildren();
  EXPECT_EQ(formDifference(original, form), "") << "a released form hides nothing";
}

TEST(HeldForms, HoldingAShownFormAgainHoldsWhatAPassChanged) {
  Form form = unusualForm();
  ASSERT_TRUE(form.hold(1));
  form.showHeldTerms();
  form.showHeldChildren();
  form.terms[2].items[0].text = "y";
  form.children[0].terms[0].expr->terms[0].text = "changed";
  ASSERT_TRUE(form.hold(2));
  EXPECT_EQ(form.terms.size(), 2u);
  form.showHeldTerms();
  form.showHeldChildren();
  EXPECT_EQ(form.terms[2].items[0].text, "y");
  EXPECT_EQ(form.children[0].terms[0].expr->terms[0].text, "changed");
  // Held again while hidden, a form holds all it held, not what is shown.
  form.hideHeldTerms();
  form.hideHeldChildren();
  ASSERT_TRUE(form.hold(2));
  form.releaseHeld();
  EXPECT_EQ(form.terms[2].items[0].text, "y");
  EXPECT_EQ(form.children.size(), 1u);
}

TEST(HeldForms, AFormNestedPastTheImageStaysAsItIs) {
  Form form;
  form.terms.emplace_back().text = "def";
  Term* term = &form.children.emplace_back().terms.emplace_back();
  for (int depth = 0; depth < 1100; ++depth) {
    term->kind = TermKind::Vector;
    term = &term->items.emplace_back();
  }
  EXPECT_FALSE(form.hold(1));
  EXPECT_FALSE(form.held());
  EXPECT_EQ(form.children.size(), 1u);
  EXPECT_EQ(form.children[0].terms[0].items.size(), 1u);
}

}  // namespace
}  // namespace tavrine::phase0
