// Answers about an edited text read from the view of an earlier one: given
// only for the edits that cannot change them, and then equal to the
// answers read from the edited text itself.
#include <gtest/gtest.h>

#include <random>

#include "language/earlier_answers.h"
#include "phase0/syntax/reader.h"

namespace tavrine::language {
namespace {

// A project of one module with what hover and completion read: a record,
// a variant, fully written functions, one that leaves its types to the
// checker, locals, field paths and calls between them, and an import.
const std::string kLib = "export [scale]\n\ndef scale [n: Int] -> Int\n  * n 2\n";
const std::string kMain =
    "use \"lib\"\n"
    "\n"
    "record Point\n"
    "  x: Int\n"
    "  y: Int\n"
    "\n"
    "variant Shape\n"
    "  Circle r: Int\n"
    "  Dot\n"
    "\n"
    "def make [n: Int] -> Point\n"
    "  Point :x n :y (lib.scale n)\n"
    "\n"
    "def area [s: Shape] -> Int\n"
    "  match s\n"
    "    Circle r\n"
    "      * r r\n"
    "    Dot\n"
    "      0\n"
    "\n"
    "def guess [n]\n"
    "  make n\n"
    "\n"
    "def walk [p: Point a: Int] -> Int\n"
    "  let c (+ a p.x)\n"
    "  let q (guess a)\n"
    "  + c (- q.y (area (Circle c)))\n"
    "\n"
    "def main [] -> Int\n"
    "  walk (make 3) 4\n";

Files project(const std::string& main) { return {{"lib.tvn", kLib}, {"main.tvn", main}}; }

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(SettledEdit, GivenOnlyForBlankLinesBetweenFormsAndBodiesOfWrittenFunctions) {
  struct Case {
    const char* name;
    std::string later;
    bool settled;
  };
  const std::vector<Case> cases = {
      {"a blank line between forms", replaced(kMain, "\n\ndef walk", "\n\n\ndef walk"), true},
      {"blank lines at the end", kMain + "\n\n", true},
      {"a blank line removed", replaced(kMain, "\n\ndef main", "\ndef main"), true},
      {"a written function's body", replaced(kMain, "(+ a p.x)", "(+ a p.y 1)"), true},
      {"a line added to a written body", replaced(kMain, "  let q (guess a)\n", "  let q (guess a)\n  let z 2\n"), true},
      {"the body of a function the checker types", replaced(kMain, "  make n\n", "  make (+ n 1)\n"), false},
      {"a function's first line", replaced(kMain, "def walk [p: Point a: Int]", "def walk [p: Point b: Int]"), false},
      {"a record field", replaced(kMain, "  y: Int\n", "  z: Int\n"), false},
      {"a form added between forms", replaced(kMain, "\n\ndef main", "\n\nconst k 1\n\ndef main"), false},
      {"a body left unterminated", replaced(kMain, "(+ a p.x)", "(+ a \"p.x)"), false},
      {"a body line unindented", replaced(kMain, "  let q (guess a)", "let q (guess a)"), false},
      {"two functions at once",
       replaced(replaced(kMain, "  Point :x n :y (lib.scale n)", "  Point :x n :y n"), "(+ a p.x)", "(+ a p.y)"), false},
      {"across two forms", replaced(kMain, "    Dot\n      0\n\ndef guess", "    Dot\n      1\ndef guess"), false},
  };
  const ParsePtr earlier = parseLanguage(kMain);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(settledEdit(kMain, *earlier, c.later).has_value(), c.settled);
  }
  // An earlier text read with a fault gives nothing.
  const std::string broken = kMain + "def bad [\n";
  EXPECT_FALSE(settledEdit(broken, *parseLanguage(broken), broken + "\n").has_value());
}

// Whether two forms are the same but for where they stand: the later one's
// spans are the earlier's moved by the edit.
void expectMoved(const phase0::Term& a, const phase0::Term& b, const SettledEdit& edit);
void expectMoved(const phase0::Form& a, const phase0::Form& b, const SettledEdit& edit) {
  EXPECT_EQ(edit.laterSpan(a.span), b.span);
  ASSERT_EQ(a.terms.size(), b.terms.size());
  for (size_t i = 0; i < a.terms.size(); ++i) expectMoved(a.terms[i], b.terms[i], edit);
  ASSERT_EQ(a.children.size(), b.children.size());
  for (size_t i = 0; i < a.children.size(); ++i) expectMoved(a.children[i], b.children[i], edit);
}
void expectMoved(const phase0::Term& a, const phase0::Term& b, const SettledEdit& edit) {
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(edit.laterSpan(a.span), b.span);
  ASSERT_EQ(a.items.size(), b.items.size());
  for (size_t i = 0; i < a.items.size(); ++i) expectMoved(a.items[i], b.items[i], edit);
  ASSERT_EQ(a.expr == nullptr, b.expr == nullptr);
  if (a.expr) expectMoved(*a.expr, *b.expr, edit);
}

// One random edit of a text: a piece inserted, some bytes removed, or both.
std::string randomEdit(const std::string& text, std::mt19937& random) {
  static const std::vector<std::string> pieces = {
      "\n", "\n\n", " ", "  ", "x", "1", "(", ")", "\"", ".", "p.x", " a", "\n  let z 2", "\n  + z 1",
      "(+ a 1)", "\n\n", "def", ":", "[", "]", "q.", "\n    ", "\ndef t [] -> Int\n  1\n", " 2", "\n\n\n",
      " (+ 1 2)", "\n  let w 5"};
  std::uniform_int_distribution<size_t> at(0, text.size());
  std::uniform_int_distribution<size_t> kind(0, 2);
  std::uniform_int_distribution<size_t> length(0, 6);
  std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1);
  const size_t start = at(random);
  const size_t removed = kind(random) == 0 ? std::min(length(random), text.size() - start) : 0;
  const std::string inserted = kind(random) == 1 && removed > 0 ? std::string() : pieces[piece(random)];
  return text.substr(0, start) + inserted + text.substr(start + removed);
}

// Random edits, each to the earlier text or the last one: wherever the view
// of the earlier text answers about the later, its hover and completion are
// those read from the later text itself (completion inside the function an
// edit changed too), and the later text's forms outside the guarded lines
// are the earlier's, moved.
TEST(EditorView, AnswersAfterRandomEditsAreThoseOfTheEditedText) {
  const Files earlierFiles = project(kMain);
  auto owner = std::make_shared<Files>(earlierFiles);
  EditorView view(*owner, owner);
  ASSERT_TRUE(view.warm("main.tvn", Cancellation()));
  const ParsePtr earlier = parseLanguage(kMain);
  std::mt19937 random(67);
  std::string later = kMain;
  size_t settled = 0, answered = 0, typedInside = 0;
  for (int round = 0; round < 500; ++round) {
    later = randomEdit(round % 3 == 0 ? kMain : later, random);
    SCOPED_TRACE(later);
    auto laterFiles = std::make_shared<Files>(project(later));
    const std::optional<SettledEdit> edit = settledEdit(kMain, *earlier, later);
    if (edit) {
      ++settled;
      const ParsePtr parsed = parseLanguage(later);
      ASSERT_TRUE(parsed->module);
      EXPECT_TRUE(parsed->diagnostics.empty());
      const auto& before = earlier->module->forms;
      const auto& after = parsed->module->forms;
      std::vector<const phase0::Form*> kept, now;
      for (const phase0::Form& f : before)
        if (f.span.end.offset < edit->guardStart || f.span.start.offset > edit->guardEnd) kept.push_back(&f);
      for (const phase0::Form& f : after)
        if (f.span.end.offset < edit->guardStart || f.span.start.offset > edit->guardEnd + edit->shift())
          now.push_back(&f);
      ASSERT_EQ(kept.size(), now.size());
      for (size_t i = 0; i < kept.size(); ++i) expectMoved(*kept[i], *now[i], *edit);
      // The guarded lines hold as many forms as they did.
      EXPECT_EQ(before.size(), after.size());
    }
    for (int64_t offset = 0; offset <= static_cast<int64_t>(later.size()); offset += 3) {
      auto hover = view.hoverAfter(*laterFiles, laterFiles, "main.tvn", offset);
      auto completions = view.completionsAfter(*laterFiles, laterFiles, "main.tvn", offset);
      if (!edit) {
        EXPECT_FALSE(hover.has_value());
        EXPECT_FALSE(completions.has_value());
        continue;
      }
      if (hover) {
        ++answered;
        const std::optional<Hover> direct = HoverAt(*laterFiles, "main.tvn", offset);
        ASSERT_EQ(hover->has_value(), direct.has_value()) << offset;
        if (direct) {
          EXPECT_EQ((*hover)->range, direct->range) << offset;
          EXPECT_EQ((*hover)->header, direct->header) << offset;
          EXPECT_EQ((*hover)->kind, direct->kind) << offset;
        }
      }
      if (completions) {
        if (!edit->earlierOffset(offset)) ++typedInside;
        const std::vector<Completion> direct = Completions(*laterFiles, "main.tvn", offset);
        ASSERT_EQ(completions->size(), direct.size()) << offset;
        for (size_t i = 0; i < direct.size(); ++i) {
          EXPECT_EQ((*completions)[i].label, direct[i].label) << offset;
          EXPECT_EQ((*completions)[i].detail, direct[i].detail) << offset;
        }
      }
    }
  }
  // The comparison is not vacuous: many edits were settled and answered.
  EXPECT_GT(settled, 25u);
  EXPECT_GT(answered, 500u);
  // Completion inside the function an edit changed, too.
  EXPECT_GT(typedInside, 100u) << typedInside;
}

// An answer that would need the checker's inference (a variable bound by a
// call of a function whose result is not written) is not read from the
// earlier text: that function's body may be what the edit changed.
TEST(EditorView, AnswersThatNeedInferenceAreReadFromTheEditedText) {
  const Files earlierFiles = project(kMain);
  auto owner = std::make_shared<Files>(earlierFiles);
  EditorView view(*owner, owner);
  ASSERT_TRUE(view.warm("main.tvn", Cancellation()));
  auto later = std::make_shared<Files>(project(kMain + "\n"));
  const int64_t qy = static_cast<int64_t>(kMain.find("q.y")) + 2;
  EXPECT_FALSE(view.hoverAfter(*later, later, "main.tvn", qy).has_value());
  const int64_t px = static_cast<int64_t>(kMain.find("p.x")) + 2;
  auto hover = view.hoverAfter(*later, later, "main.tvn", px);
  ASSERT_TRUE(hover.has_value());
  ASSERT_TRUE(hover->has_value());
  EXPECT_EQ((*hover)->kind, "record field");
}

}  // namespace
}  // namespace tavrine::language
