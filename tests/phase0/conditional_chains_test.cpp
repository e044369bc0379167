// Folding of if/elif/else chains and the diagnostics of malformed ones.
#include <gtest/gtest.h>

#include "reader_case.h"

namespace tavrine::phase0 {
namespace {

using Case = testing::ReaderCase;
using testing::dumpDiagnostics;
using testing::dumpForms;

// Each row is a test of its own, so one failing chain does not hide the others.
class ConditionalChains : public ::testing::TestWithParam<Case> {};

// In the expected dump, braces hold a form's children, `;` separates them and `|` separates
// top-level forms. A folded else is thus the second child, as in `if c {a; b}`, while a refused
// chain keeps its lines as neighbours, as in `if a {x} | else {z}`. A fault in an inner chain
// leaves the outer one unfolded too, with no second diagnostic.
TEST_P(ConditionalChains, FoldedFormsAndDiagnostics) {
  testing::expectReads(GetParam());
}

// These texts are joined straight onto a span or a message, hence the leading space or comma. They
// must stay above kCases, whose initializer reads them.
const std::string kMisplacedElse = " else must immediately follow an if or elif at the same indentation";
const std::string kMisplacedElif = " elif must immediately follow an if or elif at the same indentation";
const std::string kOneForm = ", one form (put lets before the if, or in a function)";

// A malformed chain is reported once, at the line that breaks it: its
// other elif and else lines are never reported again as misplaced.
const Case kCases[] = {
    {"if_else", "if c\n  a\nelse\n  b", "if c {a; b}", {}},
    {"if_elif_elif_else", "if a\n  x\nelif b\n  y\nelif c\n  z\nelse\n  w", "if a {x; if b {y; if c {z; w}}}", {}},
    {"if_alone", "if c\n  a\nf", "if c {a} | f", {}},
    {"elif_without_else", "if a\n  x\nelif b\n  y", "if a {x} | elif b {y}",
     {"P0001 3:1-4:4 an elif chain must end with else"}},
    {"elif_with_two_conditions", "if a\n  x\nelif b c\n  y\nelse\n  z", "if a {x} | elif b c {y} | else {z}",
     {"P0001 3:1-4:4 elif expects one condition and exactly one branch" + kOneForm}},
    {"else_with_term", "if a\n  x\nelse y\n  z", "if a {x} | else y {z}",
     {"P0001 3:1-4:4 else expects exactly one branch" + kOneForm}},
    {"else_without_branch", "if a\n  x\nelse", "if a {x} | else",
     {"P0001 3:1-3:5 else expects exactly one branch" + kOneForm}},
    {"else_with_two_branch_lines", "if a\n  x\nelse\n  y\n  z", "if a {x} | else {y; z}",
     {"P0001 3:1-5:4 else expects exactly one branch" + kOneForm}},
    {"else_first", "else\n  x", "else {x}", {"P0001 1:1-1:5" + kMisplacedElse}},
    {"elif_first", "elif b\n  x", "elif b {x}", {"P0001 1:1-1:5" + kMisplacedElif}},
    {"else_after_other_form", "f\nelse\n  x", "f | else {x}", {"P0001 2:1-2:5" + kMisplacedElse}},
    {"if_with_two_children_then_else", "if a\n  x\n  y\nelse\n  z", "if a {x; y} | else {z}",
     {"P0001 1:1-3:4 if expects exactly one branch before its elif or else" + kOneForm}},
    {"nested_chain", "if a\n  if b\n    x\n  else\n    y\nelse\n  w", "if a {if b {x; y}; w}", {}},
    {"nested_diagnostics_first", "if a\n  if b\n    x\n  elif c\n    y\nelse\n  w",
     "if a {if b {x}; elif c {y}} | else {w}",
     {"P0001 4:3-5:6 an elif chain must end with else"}},
    {"quoted_if_is_no_if", "\"if\" c\n  a\nelse\n  b", "\"if\" c {a} | else {b}", {"P0001 3:1-3:5" + kMisplacedElse}},
};

// The row's name becomes part of the test's name, so it must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ConditionalChains, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConditionalChainMarks, IfElseKeepsElseSpanAndWidensItsSpan) {
  ParseResult r = Parse("if c\n  a\nelse\n  bb");
  const Form& f = r.module->forms[0];
  // A position is offset, line, column, and the end is exclusive: `else` starts at offset 9 and
  // ends at 13.
  EXPECT_EQ(f.elseSpan(), (Span{{9, 3, 1}, {13, 3, 5}}));
  // The form's end moves from its own branch to the end of `bb`, the last text of the chain.
  EXPECT_EQ(f.span.end, (Position{18, 4, 5}));
  EXPECT_FALSE(f.writtenAsElif);
}

TEST(ConditionalChainMarks, ElifFormsAreRewrittenAndOnlyTheLastCarriesElseSpan) {
  ParseResult r = Parse("if a\n  x\nelif b\n  y\nelif c\n  z\nelse\n  w");
  const Form& first = r.module->forms[0].children[1];
  const Form& second = first.children[1];
  EXPECT_TRUE(first.writtenAsElif);
  EXPECT_EQ(first.Head(), "if");
  EXPECT_EQ(first.terms[0].parts(), std::vector<std::string>{"if"});
  // The head now reads `if`, but its span still covers the four letters of the written `elif`.
  EXPECT_EQ(first.terms[0].span, (Span{{9, 3, 1}, {13, 3, 5}}));
  EXPECT_FALSE(first.elseSpan().present());
  EXPECT_TRUE(second.writtenAsElif);
  EXPECT_EQ(second.elseSpan().start.line, 7);
  EXPECT_FALSE(r.module->forms[0].elseSpan().present());
  // The widened end reaches `w`, the else branch, through every level of the nesting.
  EXPECT_EQ(first.span.end, second.children[1].span.end);
}

}  // namespace
}  // namespace tavrine::phase0
