// Quoted strings: escapes, doubled braces, interpolations and their spans.
#include <gtest/gtest.h>

#include "reader_case.h"

namespace tavrine::phase0 {
namespace {

using Case = testing::ReaderCase;
using testing::dumpDiagnostics;
using testing::dumpForms;

// Rows go through expectReads as in the other reader tables. The ReaderStringFields tests then
// look at single terms for what the dump leaves out: the spans of parts and where the text is
// stored.
class ReaderStrings : public ::testing::TestWithParam<Case> {};

TEST_P(ReaderStrings, FormsAndDiagnostics) {
  testing::expectReads(GetParam());
}

// A plain closed string is dumped in quotes; s(...) lists the parts of one that has interpolations
// or is unclosed. Problems inside an interpolation come before those of the string around it: for
// "\"a{x" the unclosed brace at 1:3 precedes the unclosed string at 1:1. An empty interpolation is
// reported at the zero-width point between its braces.
const Case kStringCases[] = {
    {"empty", "\"\"", "\"\"", {}},
    {"unsupported_escape", "\"a\\qb\"", "\"aqb\"", {"P0001 1:3-1:5 unsupported string escape"}},
    {"unsupported_escape_of_non_ascii", "\"\\é\"", "\"é\"", {"P0001 1:2-1:3 unsupported string escape"}},
    {"doubled_braces", "\"{{x}}\"", "\"{x}\"", {}},
    {"interpolation_between_text", "\"a{x}b\"", "s(\"a\" {x} \"b\")", {}},
    {"only_interpolation", "\"{f 1}\"", "s({f i:1})", {}},
    {"nested_string_with_braces", "\"{f \"{a}\"} z\"", "s({f s({a})} \" z\")", {}},
    {"empty_interpolation", "\"{}\"", "s({})", {"P0001 1:3-1:3 interpolation requires an expression"}},
    {"blank_interpolation", "\"{  }\"", "s({})", {"P0001 1:3-1:5 interpolation requires an expression"}},
    {"unclosed_interpolation", "\"a{x", "s(\"a\")",
     {"P0004 1:3-1:5 unclosed interpolation",
      "P0004 1:1-1:5 unclosed string fix(Insert closing quote@1:5-1:5=\"\\\"\")"}},
    {"backslash_at_end", "\"ab\\", "s(\"ab\")",
     {"P0004 1:1-1:5 unclosed string fix(Insert closing quote@1:5-1:5=\"\\\"\")"}},
    {"unclosed_plain", "f \"abc", "f s(\"abc\")",
     {"P0004 1:3-1:7 unclosed string fix(Insert closing quote@1:7-1:7=\"\\\"\")"}},
    {"single_closing_brace", "\"a}b\"", "\"a}b\"", {"P0001 1:3-1:4 unescaped } in string"}},
    {"escaped_quotes_inside_interpolation", "f \"{g \\\"a\\\"}\"", "f s({g \"a\"})", {}},
    {"nested_reader_problems_map_to_the_line", "\"{a)}\"", "s({a})",
     {"P0001 1:4-1:5 unexpected closing delimiter fix(Remove unexpected closing delimiter@1:4-1:5=\"\")"}},
    {"hash_inside_interpolation", "f \"{g \\\"#\\\"}\" # c", "f s({g \"#\"})", {}},
};

INSTANTIATE_TEST_SUITE_P(Table, ReaderStrings, ::testing::ValuesIn(kStringCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReaderStringFields, EachEscapeGivesItsCharacter) {
  // A raw literal, so the backslashes reach the reader instead of being resolved by the compiler.
  ParseResult r = Parse(R"("\" \\ \{ \} \n \r \t")");
  EXPECT_TRUE(r.diagnostics.empty());
  EXPECT_EQ(r.module->forms[0].terms[0].text, "\" \\ { } \n \r \t");
}

TEST(ReaderStringFields, PartSpansCoverTheRawSource) {
  ParseResult r = Parse("\"a\\n{x}b\"");
  const auto& parts = r.module->forms[0].terms[0].stringParts();
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].text, "a\n");
  // The text is two characters but the span covers three bytes, because the escape is written with
  // two. Do not work out source positions from the length of the decoded text.
  EXPECT_EQ(parts[0].span, (Span{{1, 1, 2}, {4, 1, 5}}));
  // The part spans just "x" at offset 5; the braces at 4 and 6 belong to no part.
  EXPECT_EQ(parts[1].span, (Span{{5, 1, 6}, {6, 1, 7}}));
  EXPECT_EQ(parts[1].expr->span, parts[1].span);
  EXPECT_EQ(parts[2].span, (Span{{7, 1, 8}, {8, 1, 9}}));
}

TEST(ReaderStringFields, NestedStringSpanRunsOverItsEscapedQuotes) {
  ParseResult r = Parse("f \"{g \\\"a\\\"}\"");
  const Form& inner = *r.module->forms[0].terms[1].stringParts()[0].expr;
  ASSERT_EQ(inner.terms.size(), 2u);
  EXPECT_EQ(inner.terms[0].span, (Span{{4, 1, 5}, {5, 1, 6}}));
  EXPECT_EQ(inner.terms[1].text, "a");
  // The inner string starts at the backslash at offset 6, not at its quote at 7, and ends after
  // the second escaped quote, at 11. Positions refer to the outer source, though the nested text
  // is read with its escapes resolved.
  EXPECT_EQ(inner.terms[1].span, (Span{{6, 1, 7}, {11, 1, 12}}));
}

TEST(ReaderStringFields, InterpolationOnNonAsciiLine) {
  ParseResult r = Parse("x \"é{y}\"");
  const Term& y = r.module->forms[0].terms[1].stringParts()[1].expr->terms[0];
  // é takes bytes 3 and 4 but one column, so "y" is at offset 6 and also column 6. Part 0 is the
  // text "é", part 1 the interpolation.
  EXPECT_EQ(y.span, (Span{{6, 1, 6}, {7, 1, 7}}));
}

TEST(ReaderStringFields, UnclosedPlainStringKeepsItsTextAsOnePart) {
  ParseResult r = Parse("\"abc");
  const Term& s = r.module->forms[0].terms[0];
  // A caller that reads just the term's text sees an empty string here; the content "abc" is in
  // the single part.
  EXPECT_TRUE(s.text.empty());
  ASSERT_EQ(s.stringParts().size(), 1u);
  EXPECT_EQ(s.stringParts()[0].text, "abc");
  EXPECT_FALSE(s.stringParts()[0].expr);
}

}  // namespace
}  // namespace tavrine::phase0
