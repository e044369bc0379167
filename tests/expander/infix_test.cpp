// Infix expressions in modules that import "std/infix.tvn".
#include <gtest/gtest.h>

#include "expander/expansion_fixture.h"
#include "expander/infix.h"

namespace tavrine::expander::testing {

using namespace tavrine::phase0;

namespace {

// Every case's text follows the import.
const std::string kImport = "use \"std/infix\"\n";

// Expected texts are prefix forms whose outermost call has no parentheses, because it is the line
// itself. In `a - b - c` both operators have the same level, so the left pair groups first and
// becomes an operand: `- (- a b) c`. In `a or b and c` the higher level of `and` claims b before
// `or` does.
TEST(Infix, PrecedenceAndAssociativity) {
  expectExpansions({
      {"division before subtraction", "a - b / c", "- a (/ b c)\n"},
      {"left associative", "a - b - c", "- (- a b) c\n"},
      {"comparisons, and, or", "a < b and b < c or d", "or (and (< a b) (< b c)) d\n"},
      {"equality", "x = 1", "= x 1\n"},
      {"equality chains", "a = b = c", "= (= a b) c\n"},
      {"and binds tighter than or", "a or b and c", "or a (and b c)\n"},
      {"every level", "a or b and c != d <= e + f % g",
       "or a (and b (!= c (<= d (+ e (% f g)))))\n"},
      {"multiplicatives", "a * b / c % d", "% (/ (* a b) c) d\n"},
  }, kImport);
  // The two arrays are read in parallel, so an operator and its level must be added at the same
  // index. A higher level binds tighter.
  const std::string ops[] = {"or", "and", "=", "!=", "<", "<=", ">", ">=", "+", "-", "*", "/", "%"};
  const int levels[] = {1, 2, 3, 3, 4, 4, 4, 4, 5, 5, 6, 6, 6};
  for (size_t i = 0; i < std::size(ops); ++i) EXPECT_EQ(infixOperatorPrecedence(ops[i]), levels[i]) << ops[i];
  // Level 0 is the answer for a word that is not an infix operator.
  EXPECT_EQ(infixOperatorPrecedence("=="), 0);
  EXPECT_EQ(infixOperatorPrecedence("not"), 0);
}

// Conversion covers a whole line, the value of let and const, and the condition of if and when.
// Other heads keep their terms, so `print a + b` passes three arguments and only `print (a + b)`
// passes a sum. Groups convert wherever they stand, even below `unless`, but bare vector items do
// not.
TEST(Infix, WhereItApplies) {
  expectExpansions({
      {"a line", "total + 1", "+ total 1\n"},
      {"let", "let area width + margin", "let area (+ width margin)\n"},
      {"const", "const limit 10 - 1", "const limit (- 10 1)\n"},
      {"if keeps its block", "if a >= b\n  yes", "if (>= a b)\n  yes\n"},
      {"when", "when n % 2 = 0\n  even", "when (= (% n 2) 0)\n  even\n"},
      {"unless is not a head of the rule", "unless a > b\n  x", "unless a > b\n  x\n"},
      {"groups are converted anywhere", "unless (a > b)\n  x", "unless (> a b)\n  x\n"},
      {"a call keeps its operator arguments", "print a + b", "print a + b\n"},
      {"a call with a group", "print (a + b)", "print (+ a b)\n"},
      {"vector items stay", "show [a + b]", "show [a + b]\n"},
      {"interpolation", "print \"{a + b}\"", "print \"{+ a b}\"\n"},
      {"nested in a block", "def f [x]\n  x * 2", "def f [x]\n  * x 2\n"},
      {"a group's operand", "x + (f y)", "+ x (f y)\n"},
      {"prefix stays prefix", "+ a b", "+ a b\n"},
  }, kImport);
}

TEST(Infix, Refusals) {
  expectExpansions({
      {"operand then a call", "x + f y",
       "S0010 main.tvn:2:7: infix operands must be separated by an operator; wrap prefix calls in parentheses"},
      {"missing last operand", "a +", "S0010 main.tvn:0:0: infix expression is missing an operand"},
      {"operator for an operand", "a + / b", "S0010 main.tvn:2:5: infix expression is missing an operand before /"},
      {"a line with a block", "total + 1\n  dropped", "S0010 main.tvn:2:1: an infix expression cannot also have an indented argument block"},
      {"explicit with a block", "infix.expression\n  a + b\n    c",
       "S0010 main.tvn:3:3: an infix expression cannot also have an indented argument block"},
      {"explicit with two forms", "infix.expression\n  a + b\n  c",
       "S0010 main.tvn:2:1: infix.expression requires exactly one expression"},
      {"explicit without an argument", "infix.infix", "S0010 main.tvn:2:1: macro infix.infix expects 1 argument"},
      {"explicit with two terms", "infix.expression a b", "S0010 main.tvn:2:1: macro infix.expression expects 1 argument"},
  }, kImport);
}

// The `infix.` prefix is the alias the loader derives from "std/infix.tvn". The argument may be
// one term, one group or one indented form, and input that is already prefix passes unchanged. In
// the last case the line starts with the macro, so `=` is not read as an operator and the macro
// receives three arguments instead of one.
TEST(Infix, BothMacros) {
  expectExpansions({
      {"expression of a group", "infix.expression (a + b)", "+ a b\n"},
      {"infix of a group", "f (infix.infix (a * b + c))", "f (+ (* a b) c)\n"},
      {"a block of one form", "infix.expression\n  a + b * c", "+ a (* b c)\n"},
      {"a prefix form passes", "infix.expression (f a)", "f a\n"},
      {"one term", "infix.expression a", "a\n"},
      {"explicit is left alone by the line rule", "infix.expression (a + b) = c", "S0010 main.tvn:2:1: macro infix.expression expects 1 argument"},
  }, kImport);
}

// The setting belongs to the module that has the import. main converts `a + b`, but lib, loaded by
// the same program, keeps `x + 1` as written.
TEST(Infix, OnlyTheImportingModule) {
  const fileList files = {
      {"main.tvn", "use \"lib\"\nuse \"std/infix\"\na + b"},
      {"lib.tvn", "def f [x]\n  x + 1\nmacro m [x]\n  syntax\n    x"},
  };
  const expansion e = expandFiles(files);
  ASSERT_TRUE(e.ok()) << e.error();
  EXPECT_EQ(e.source("main.tvn"), "+ a b\n");
  EXPECT_EQ(e.source("lib.tvn"), "def f [x]\n  x + 1\n");
  // Imported with `use syntax`, it turns nothing on.
  const expansion quiet = expandText("use syntax \"std/infix\"\nmacro m [x]\n  syntax\n    x\na + b");
  ASSERT_TRUE(quiet.ok()) << quiet.error();
  EXPECT_EQ(quiet.source("main.tvn"), "a + b\n");
  // And a module without the import is prefix.
  EXPECT_EQ(expandText("macro m [x]\n  syntax\n    x\na + b").source("main.tvn"), "a + b\n");
}

TEST(Infix, TemplatesArePrefix) {
  // The template was registered before the module was read as infix: its
  // line stays as written, and so does what it expands to.
  const expansion e = expandText("use \"std/infix\"\nmacro add [x]\n  syntax\n    x + 1\nadd 2\nadd (2 * 3)");
  ASSERT_TRUE(e.ok()) << e.error();
  // Only the caller's argument is converted: (2 * 3) becomes (* 2 3) and then replaces x in the
  // template's unchanged line.
  EXPECT_EQ(e.source("main.tvn"), "2 + 1\n\n(* 2 3) + 1\n");
}

// Columns count from 1 and the end is exclusive. In `let v a + b * c` the a is at 7, b at 11 and c
// at 15, so the sum covers 7 to 16 and the product 11 to 16.
TEST(Infix, SpansOfTheConversion) {
  const expansion e = expandText("use \"std/infix\"\nlet v a + b * c");
  ASSERT_TRUE(e.ok()) << e.error();
  const Form& f = *e.unit("main.tvn")->forms[0];
  // A fatal check, because the lines below index the third term, into which the whole value must
  // have been folded.
  ASSERT_EQ(f.terms.size(), 3u);
  // The outermost form spans the whole converted range.
  EXPECT_EQ(f.terms[2].span.start.column, 7);
  EXPECT_EQ(f.terms[2].span.end.column, 16);
  // The value reads `+ a (* b c)`, so its third term is the group that holds the product.
  const Form& inner = *f.terms[2].expr->terms[2].expr;
  EXPECT_EQ(inner.span.start.column, 11);
  EXPECT_EQ(inner.span.end.column, 16);
}

}  // namespace
}  // namespace tavrine::expander::testing
