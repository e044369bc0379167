// Terms of one line: paths, keywords, numbers, groups, vectors, annotations,
// type references and the declaration normalisation.
#include <gtest/gtest.h>

#include "reader_case.h"

namespace tavrine::phase0 {
namespace {

using Case = testing::ReaderCase;
using testing::dumpDiagnostics;
using testing::dumpForms;

// Each row is one source text given to expectReads, mostly a single line, with its dumped terms
// and the diagnostics in order. The ReaderTermFields tests cover what a dump cannot show: term
// kinds, the pieces of a path, spans, and whether type parameters have spans of their own.
class ReaderTerms : public ::testing::TestWithParam<Case> {};

TEST_P(ReaderTerms, FormsAndDiagnostics) {
  testing::expectReads(GetParam());
}

// Integers are dumped with "i:" and floats with "f:". After a missing blank the reader reports and
// drops the run of text that follows, so "f(x)" keeps just "f". In "(a [b) c]" the ")" does not
// match the open vector: it is reported and skipped, "]" closes the vector, and the group is
// closed at the end of the line. In a "def", a vector of names becomes type parameters when
// another vector follows; alone, as in "def f [T]", it stays the parameter vector. A "record"
// takes them just when nothing comes after.
const Case kTermCases[] = {
    {"mixed", "f [a (b c)] :key-word! on-input empty? <= ...", "f [a (b c)] :key-word! on-input empty? <= ...", {}},
    {"numbers", "-2 .5 2.5 -1 1. -.5 1e10 1E+5 2e-3", "i:-2 f:.5 f:2.5 i:-1 f:1. f:-.5 f:1e10 f:1E+5 f:2e-3", {}},
    {"call_without_blank", "f(x)", "f",
     {"P0001 1:2-1:4 terms must be separated by whitespace",
      "P0001 1:4-1:5 unexpected closing delimiter fix(Remove unexpected closing delimiter@1:4-1:5=\"\")"}},
    {"crossed_delimiters", "(a [b) c]", "(a [b c])",
     {"P0001 1:6-1:7 unexpected closing delimiter fix(Remove unexpected closing delimiter@1:6-1:7=\"\")",
      "P0004 1:10-1:10 unclosed delimiter fix(Insert closing delimiter@1:10-1:10=\")\")"}},
    {"unclosed_vector", "f [a", "f [a]",
     {"P0004 1:5-1:5 unclosed delimiter fix(Insert closing delimiter@1:5-1:5=\"]\")"}},
    {"colon_digit", ":1", "i:1", {"P0001 1:1-1:2 unexpected token"}},
    {"dot_digit", "a.1", "a",
     {"P0001 1:2-1:3 expected a name after .", "P0001 1:3-1:4 terms must be separated by whitespace"}},
    {"dot_operator", "a.+", "a",
     {"P0001 1:2-1:3 expected a name after .", "P0001 1:3-1:4 terms must be separated by whitespace"}},
    {"unexpected_token_non_ascii", "a € b", "a b", {"P0001 1:3-1:4 unexpected token"}},
    {"dots_then_word", "...x", "x",
     {"P0001 1:1-1:2 unexpected token", "P0001 1:2-1:3 unexpected token", "P0001 1:3-1:4 unexpected token"}},
    {"angle_parameters", "T<A, B>", "T<A,B>", {}},
    {"angle_parameters_unclosed", "T<A, B", "T<A,B>",
     {"P0004 1:2-1:7 unclosed generic parameter list fix(Insert >@1:7-1:7=\">\")"}},
    {"angle_parameter_dotted", "T<A.b>", "T",
     {"P0001 1:2-1:6 generic parameters must be simple type names",
      "P0001 1:6-1:7 terms must be separated by whitespace"}},
    {"angle_parameter_bad_separator", "T<A;B>", "T<A>",
     {"P0001 1:4-1:5 expected , or > after generic parameter",
      "P0001 1:5-1:7 terms must be separated by whitespace"}},
    {"annotations", "x: Int y:Int z: a.B", "x:Int y:Int z:a|B", {}},
    {"blank_before_colon", "x :Int", "x :Int", {}},
    {"annotation_without_type", "x:", "x:", {"P0001 1:1-1:3 expected a type after annotation colon"}},
    {"qualified_name_is_not_source", "a::b", "a:",
     {"P0001 1:1-1:3 expected a type after annotation colon",
      "P0001 1:3-1:5 terms must be separated by whitespace"}},
    {"type_arguments", "x: Vector[Vector[Int]] y: Result[Int, String] z: Vector<Int>",
     "x:Vector<Vector<Int>> y:Result<Int,String> z:Vector<Int>", {}},
    {"return_annotation", "-> Bool", "->Bool", {}},
    {"return_without_type", "->", "->", {"P0001 1:1-1:3 expected a return type after ->"}},
    {"return_type_unclosed", "-> Vector<Int", "->Vector<Int",
     {"P0004 1:14-1:14 unclosed type argument list fix(Insert closing type delimiter@1:14-1:14=\">\")"}},
    {"return_type_empty_arguments", "-> Vector[]", "->Vector",
     {"P0001 1:11-1:11 expected a type argument",
      "P0001 1:11-1:12 unexpected closing delimiter fix(Remove unexpected closing delimiter@1:11-1:12=\"\")"}},
    {"type_argument_wrong_closer", "x: Vector<Int]", "x:Vector<Int>",
     {"P0001 1:14-1:15 expected , or > after type argument"}},
    {"exponent_without_digits", "1e", "f:1e", {"P0001 1:2-1:3 expected exponent digits"}},
    {"exponent_sign_without_digits", "1e+ x", "f:1e+ x", {"P0001 1:2-1:4 expected exponent digits"}},
    {"minus_forms", "- -1 - 1", "- i:-1 - i:1", {}},
    {"two_dots_in_number", "1.2.3", "f:1.2", {"P0001 1:4-1:6 terms must be separated by whitespace"}},
    {"digits_then_letters", "2abc", "i:2", {"P0001 1:2-1:5 terms must be separated by whitespace"}},
    {"plus_before_digit", "+1", "+", {"P0001 1:2-1:3 terms must be separated by whitespace"}},
    {"generic_def", "def ok? [T E] [result: Result[T, E]] -> Bool",
     "def ok?<T,E> [result:Result<T,E>] ->Bool", {}},
    {"generic_def_empty_then_names", "def f [] [T] x", "def f [T] x", {}},
    {"def_without_parameter_vector", "def f [T]", "def f [T]", {}},
    {"def_with_non_name_parameters", "def f [a: Int] [b]", "def f [a:Int] [b]", {}},
    {"generic_record", "record Entry [T]", "record Entry<T>", {}},
    {"record_with_fourth_term", "record R [T] x", "record R [T] x", {}},
    {"generic_async_def", "async def f [T] [x] -> T", "async def f<T> [x] ->T", {}},
    {"generic_intrinsic", "intrinsic g [K V] [d: Dict[K, V]]", "intrinsic g<K,V> [d:Dict<K,V>]", {}},
};

// Names appear in the test names, so two rows must not share one.
INSTANTIATE_TEST_SUITE_P(Table, ReaderTerms, ::testing::ValuesIn(kTermCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReaderTermFields, KindsTextsAndParts) {
  ParseResult r = Parse("nil true false a.b.c :k 12");
  const auto& t = r.module->forms[0].terms;
  // Guards the fixed indexes 0 to 5 used below.
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[0].kind, TermKind::Nil);
  // "nil" is a kind of its own, not a path with one part, so parts() is empty.
  EXPECT_TRUE(t[0].parts().empty());
  EXPECT_EQ(t[1].kind, TermKind::Bool);
  EXPECT_EQ(t[2].kind, TermKind::Bool);
  EXPECT_EQ(t[3].kind, TermKind::Path);
  EXPECT_EQ(t[3].text, "a.b.c");
  // A path keeps both the dotted text as written and its pieces; the two must agree.
  EXPECT_EQ(t[3].parts(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(t[4].kind, TermKind::Keyword);
  // The keyword's text leaves out the leading colon, which the kind already implies.
  EXPECT_EQ(t[4].text, "k");
  EXPECT_EQ(t[5].kind, TermKind::Integer);
}

TEST(ReaderTermFields, PathBeforeBadDotKeepsTheDotInItsSpan) {
  ParseResult r = Parse("a.1");
  const Term& a = r.module->forms[0].terms[0];
  EXPECT_EQ(a.parts(), std::vector<std::string>{"a"});
  // The span ends at offset 2, after the dot, although parts() holds just "a". The length of a
  // path's span is therefore not the length of its text when the dot has no name behind it.
  EXPECT_EQ(a.span, (Span{{0, 1, 1}, {2, 1, 3}}));
}

TEST(ReaderTermFields, BracketTypeParametersKeepSpansAngleOnesDoNot) {
  ParseResult r = Parse("def ok? [T E] [x] -> Bool\nrecord Box<T>");
  // The vector "[T E]" is folded into the name term before it, so the parameters are found on term
  // 1 and not on a term of their own.
  const Term& ok = r.module->forms[0].terms[1];
  EXPECT_EQ(ok.typeParameters(), (std::vector<std::string>{"T", "E"}));
  // "T" is at byte 9 and "E" at byte 11 of the line. The spans point into the brackets, outside
  // the name "ok?" that now carries them.
  EXPECT_EQ(ok.typeParameterSpans(),
            (std::vector<Span>{{{9, 1, 10}, {10, 1, 11}}, {{11, 1, 12}, {12, 1, 13}}}));
  const Term& box = r.module->forms[1].terms[1];
  EXPECT_EQ(box.typeParameters(), std::vector<std::string>{"T"});
  // With angle brackets the names are there but the span list is empty. Code that pairs names with
  // spans by index must compare the sizes first.
  EXPECT_TRUE(box.typeParameterSpans().empty());
}

TEST(ReaderTermFields, GroupAndItsFormShareTheSpan) {
  ParseResult r = Parse("x (a b)");
  const Term& g = r.module->forms[0].terms[1];
  ASSERT_TRUE(g.expr);
  // Both parentheses are included: "(" is at offset 2 and the end, 7, lies behind ")". The form
  // inside has the same span, wider than its terms "a" and "b".
  EXPECT_EQ(g.span, (Span{{2, 1, 3}, {7, 1, 8}}));
  EXPECT_EQ(g.expr->span, g.span);
}

TEST(ReaderTermFields, TermsOnNonAsciiLinesUseCodePointColumns) {
  ParseResult r = Parse("\"é\" \"ü\" (x)");
  ASSERT_EQ(r.module->forms[0].terms.size(), 3u);
  const Term& g = r.module->forms[0].terms[2];
  // Two characters of two bytes come before the group, so "(" is at byte 10 but column 9. Terms
  // within the group must carry on with the same column count, which puts "x" at offset 11, column
  // 10.
  EXPECT_EQ(g.span, (Span{{10, 1, 9}, {13, 1, 12}}));
  EXPECT_EQ(g.expr->terms[0].span.start, (Position{11, 1, 10}));
}

}  // namespace
}  // namespace tavrine::phase0
