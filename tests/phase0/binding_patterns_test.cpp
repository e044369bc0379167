// The binding shapes, read from source text.
#include <gtest/gtest.h>

#include "phase0/syntax/binding_patterns.h"
#include "phase0/syntax/reader.h"

namespace tavrine::phase0 {
namespace {

// The returned reference points into the given ParseResult, so a caller must hold the result in a
// variable for as long as it uses the form. A source with two top-level forms fails the size
// check.
const Form& onlyForm(const ParseResult& r) {
  EXPECT_TRUE(r.module);
  EXPECT_EQ(r.module->forms.size(), 1u);
  return r.module->forms.front();
}

TEST(BindingPatterns, TheSecondTermOfALetIsAPatternExactlyForNamesTypedNamesAndVectorsOfThem) {
  struct Case {
    const char* source;
    bool pattern;
  } cases[] = {
      {"let x 1", true},
      {"let x: Int 1", true},
      {"let [a [b c: Int] []] 1", true},
      {"let [] 1", true},
      {"let a.b 1", false},
      {"let [a b.c] 1", false},
      {"let :k 1", false},
      {"let 3 1", false},
      {"let \"s\" 1", false},
      {"let (f x) 1", false},
  };
  for (const Case& c : cases) {
    ParseResult r = Parse(c.source);
    const Form& form = onlyForm(r);
    // The terms count the word `let` itself, so the pattern is terms[1]. The assertion must be
    // fatal, because the next line indexes that term.
    ASSERT_GE(form.terms.size(), 2u) << c.source;
    EXPECT_EQ(isBindingPattern(form.terms[1]), c.pattern) << c.source;
  }
}

TEST(BindingPatterns, AFlatLetHasAnInlineValueOrExactlyOneIndentedValue) {
  struct Case {
    const char* source;
    bool flat;
  } cases[] = {
      {"let x 1", true},
      {"let x\n  + 1 2", true},
      {"let [a b] v", true},
      {"let x\n  1\n  x", false},     // value and body: a scoped let
      {"let x 1\n  x", false},        // inline value with a body
      {"let x", false},
      {"let x 1 2", false},
      {"let a.b 1", false},
      {"lets x 1", false},
  };
  for (const Case& c : cases) {
    ParseResult r = Parse(c.source);
    EXPECT_EQ(isFlatLet(&onlyForm(r)), c.flat) << c.source;
  }
  EXPECT_FALSE(isFlatLet(nullptr));
}

TEST(BindingPatterns, AVectorPatternNestedFarBelowTheReadersLimitIsWalkedWithoutRecursion) {
  Term t;
  t.kind = TermKind::Vector;
  Term* inner = &t;
  // Each vector gets exactly one item, so no later push moves the element that `inner` points to.
  // The loop ends with 200001 nested vectors, the innermost empty, which is itself a pattern.
  for (int i = 0; i < 200000; ++i) {
    inner->items.push_back(Term());
    inner = &inner->items.back();
    inner->kind = TermKind::Vector;
  }
  EXPECT_TRUE(isBindingPattern(t));
  // Changing only the innermost term must turn the answer, which shows that the walk reaches the
  // bottom.
  inner->kind = TermKind::Integer;
  EXPECT_FALSE(isBindingPattern(t));
}

}  // namespace
}  // namespace tavrine::phase0
