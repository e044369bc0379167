// Text level of the reader: lines, breaks, indentation, blocks, triple-quote
// strings and the text checks.
#include <gtest/gtest.h>

#include "reader_case.h"

namespace tavrine::phase0 {
namespace {

using Case = testing::ReaderCase;
using testing::dumpDiagnostics;
using testing::dumpForms;

// Table rows run through this stateless fixture: googletest makes a separate test of each row, and
// the body hands it to expectReads, which parses the source and compares the dumped forms and
// diagnostics with the expected ones. The dumps show no form spans, so the ReaderPositions tests
// below call Parse directly and check offsets, lines and columns on the tree itself. Add a row for
// a new form or message, and a separate test for a new position rule.
class ReaderLines : public ::testing::TestWithParam<Case> {};

TEST_P(ReaderLines, FormsAndDiagnostics) {
  testing::expectReads(GetParam());
}

// In the expected forms "|" separates top-level forms, braces hold the child block with ";"
// between children, and "!" marks a form whose indentation fits no open block. Diagnostics are
// compared as a list, so their order counts as well as their text. A tab in indentation is
// replaced by two spaces: for " \t" the fix covers both characters, 2:1-2:3, and gives three
// spaces, one kept and two for the tab.
const Case kCases[] = {
    {"empty", "", "", {}},
    {"blank_and_comment_lines", "\n   \n  # note\n# other\n", "", {}},
    {"comment_after_terms", "f x # the rest \"", "f x", {}},
    {"hash_inside_string", "f \"a#b\" # c", "f \"a#b\"", {}},
    {"children", "a\n  b\n  c\n    d\ne", "a {b; c {d}} | e", {}},
    {"tab_in_child_indent", "head\n\tchild",
     "head {child}",
     {"P0003 2:1-2:2 tabs are not allowed in indentation fix(Replace indentation tabs with spaces@2:1-2:2=\"  \")"}},
    {"tab_on_blank_line", "a\n \t\nb", "a | b",
     {"P0003 2:1-2:3 tabs are not allowed in indentation fix(Replace indentation tabs with spaces@2:1-2:3=\"   \")"}},
    {"indented_first_line", "  x", "!x",
     {"P0002 1:3-1:4 indentation does not match the surrounding block"}},
    {"dedent_between_levels", "a\n    b\n  c", "a {b} | !c",
     {"P0002 3:3-3:4 indentation does not match the surrounding block"}},
    {"dedent_joins_inner_block", "a\n  b\n    c\n   d", "a {b {c}; !d}",
     {"P0002 4:4-4:5 indentation does not match the surrounding block"}},
    {"multiline_alignment",
     "f\n  \"\"\"\n  one\n    two\nthree\n   \n  \"\"\"",
     "f {ml\"one\\n  two\\nthree\\n\"}",
     {"P0002 5:1-5:6 multiline string content must align with its delimiter"}},
    {"deeper_closing_quotes_are_text", "\"\"\"\na\n  \"\"\"\n\"\"\"", "ml\"a\\n  \\\"\\\"\\\"\"", {}},
    {"comment_and_quote_in_block", "\"\"\"\n# kept\n\"\n\"\"\"", "ml\"# kept\\n\\\"\"", {}},
    {"empty_block", "\"\"\"\n\"\"\"", "ml\"\"", {}},
    {"child_after_block", "\"\"\"\nx\n\"\"\"\n  y", "ml\"x\" {y}", {}},
    {"block_with_crlf", "\"\"\"\r\na\r\n\"\"\"\r\nb", "ml\"a\" | b", {}},
    {"quotes_then_comment_open_no_block", "\"\"\" # c", "\"\" c",
     {"P0001 1:3-1:4 terms must be separated by whitespace", "P0001 1:5-1:6 unexpected token"}},
    {"unclosed_block", "f\n    \"\"\"\n    a",
     "f {ml\"a\"}",
     {"P0004 2:5-2:8 unclosed multiline string fix(Insert closing delimiter@3:6-3:6=\"\\n    \\\"\\\"\\\"\")"}},
    {"unclosed_block_on_last_line", "\"\"\"", "ml\"\"",
     {"P0004 1:1-1:4 unclosed multiline string fix(Insert closing delimiter@1:4-1:4=\"\\n\\\"\\\"\\\"\")"}},
    {"lone_closer", ")", "",
     {"P0001 1:1-1:2 unexpected closing delimiter fix(Remove unexpected closing delimiter@1:1-1:2=\"\")",
      "P0001 1:1-1:2 expected an expression"}},
    {"only_first_invalid_byte", "a\xff b\xfe", "a b",
     {"P0001 1:2-1:3 source is not valid UTF-8", "P0001 1:2-1:3 terms must be separated by whitespace",
      "P0001 1:5-1:6 terms must be separated by whitespace"}},
};

// The row name becomes the last part of the test's name, so it must be unique in the table and use
// letters, digits and underscores; googletest rejects other names.
INSTANTIATE_TEST_SUITE_P(Table, ReaderLines, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReaderPositions, EmptyTextSpansOnePoint) {
  ParseResult r = Parse("");
  // Offsets count from 0, lines and columns from 1, and the end of a span is exclusive. With no
  // text, start and end are the same point.
  EXPECT_EQ(r.module->span, (Span{{0, 1, 1}, {0, 1, 1}}));
}

TEST(ReaderPositions, EachBreakKindIsOneLine) {
  // The carriage return and line feed after "a" make one break; the lone "\r" after "b" and the
  // lone "\n" after "c" make one each, hence four lines.
  std::string text = "a\r\nb\rc\nd";
  ParseResult r = Parse(text);
  ASSERT_EQ(r.module->forms.size(), 4u);
  for (int64_t i = 0; i < 4; ++i) EXPECT_EQ(r.module->forms[i].span.start.line, i + 1);
  // "d" is at byte 7 because both bytes of the first break count towards offsets, though they end
  // just one line.
  EXPECT_EQ(r.module->forms[3].span.start.offset, 7);
  EXPECT_EQ(r.module->span.end, (Position{8, 4, 2}));
  // Between a carriage return and its line feed the line has already broken.
  EXPECT_EQ(positionAt(text, 2), (Position{2, 2, 1}));
  // Offset 3 is "b" itself. It has the same line and column as offset 2, so a line and column
  // alone do not identify a byte here.
  EXPECT_EQ(positionAt(text, 3), (Position{3, 2, 1}));
}

// Column counting skips ASCII in blocks; runs of every length around the
// block size, before and after multi-byte characters, must count alike.
TEST(ReaderPositions, ColumnsCountCodePointsAroundLongAsciiRuns) {
  // Lengths 0 to 17 shift the multi-byte characters through different alignments, so they fall
  // before, on and after a block boundary.
  for (size_t before = 0; before < 18; ++before) {
    for (size_t after : {0u, 7u, 9u, 16u}) {
      std::string text = "\"" + std::string(before, 'a') + "\xC3\xA9\xE2\x82\xAC\" b" + std::string(after, 'c');
      ParseResult r = Parse(text);
      ASSERT_EQ(r.module->forms.size(), 1u);
      const Span& line = r.module->forms[0].span;
      // The six extra columns are the two quotes, é, €, the blank and "b". In bytes they take
      // nine, as é has two and € three. With before = 0 and after = 7 the text has 16 bytes and 13
      // columns, so its end is column 14.
      const int64_t columns = static_cast<int64_t>(before + after) + 6;
      EXPECT_EQ(line.end, Position::saturated(static_cast<int64_t>(text.size()), 1, columns + 1))
          << before << " " << after;
      // "b" follows the opening quote, the run of "a", é, €, the closing quote and a blank: before
      // + 5 columns, so it starts at before + 6.
      EXPECT_EQ(r.module->forms[0].terms[1].span.start.column, static_cast<int64_t>(before) + 6);
    }
  }
}

TEST(ReaderPositions, CarriageReturnsAloneBreakManyLines) {
  std::string text;
  for (int i = 0; i < 50; ++i) text += "x\r";
  text += "last\nend";
  ParseResult r = Parse(text);
  ASSERT_EQ(r.module->forms.size(), 52u);
  // Each "x\r" takes two bytes, so the fiftieth "x" is at 49 * 2 = 98 and "last" starts at 100.
  // "last\n" adds five bytes, which puts "end" at 105. The mix checks that a later line feed does
  // not hide the earlier lone carriage returns.
  EXPECT_EQ(r.module->forms[49].span.start, (Position{98, 50, 1}));
  EXPECT_EQ(r.module->forms[50].span.start, (Position{100, 51, 1}));
  EXPECT_EQ(r.module->forms[51].span.start, (Position{105, 52, 1}));
}

TEST(ReaderPositions, ByteOrderMarkIsReportedAndSkipped) {
  ParseResult r = Parse("\xEF\xBB\xBFx");
  EXPECT_EQ(dumpDiagnostics(r.diagnostics),
            std::vector<std::string>{"P0001 1:1-1:2 UTF-8 byte-order marks are not supported"});
  // The mark yields a diagnostic but no term, and reading goes on behind it. Its three bytes count
  // as one column, so "x" is at offset 3, column 2.
  ASSERT_EQ(r.module->forms.size(), 1u);
  EXPECT_EQ(r.module->forms[0].terms[0].span, (Span{{3, 1, 2}, {4, 1, 3}}));
}

TEST(ReaderPositions, InvalidUtf8ReportsOnlyTheFirstByte) {
  // Both bad bytes sit inside quotes, where they are string content. Outside quotes, as in the row
  // only_first_invalid_byte, they also cause separator diagnostics, and the count of one would not
  // hold.
  ParseResult r = Parse("ok\n\"a\xff\" \"\xfe\"");
  // Stops the test before diagnostics[0] is read from an empty list.
  ASSERT_FALSE(r.diagnostics.empty());
  EXPECT_EQ(r.diagnostics.size(), 1u);
  EXPECT_EQ(r.diagnostics[0].message, "source is not valid UTF-8");
  EXPECT_EQ(r.diagnostics[0].primary, (Span{{5, 2, 3}, {6, 2, 4}}));
  // Each invalid byte still counts as one column.
  EXPECT_EQ(r.module->forms[1].terms[1].span.start, (Position{8, 2, 6}));
}

TEST(ReaderPositions, ColumnsCountCodePointsOffsetsCountBytes) {
  // The string holds characters of two, three and four bytes. Its quotes and content take bytes 4
  // to 14 but columns 5 to 9, so "x" is at offset 16 and column 11.
  ParseResult r = Parse("  f \"é€😀\" x");
  ASSERT_EQ(r.module->forms[0].terms.size(), 3u);
  const Term& x = r.module->forms[0].terms[2];
  EXPECT_EQ(x.span.start, (Position{16, 1, 11}));
  EXPECT_EQ(r.module->forms[0].terms[1].span.end, (Position{15, 1, 10}));
}

TEST(ReaderPositions, FormSpanCoversItsBlock) {
  ParseResult r = Parse("a # note\n  b c   \n\n  d\ne");
  const Form& a = r.module->forms[0];
  // The span runs from "a" to the end of the last child "d", at offset 22, across the comment and
  // the blank line, which does not close the block. For the child "b c" the three trailing blanks
  // are left out: it ends at 14, not 17.
  EXPECT_EQ(a.span, (Span{{0, 1, 1}, {22, 4, 4}}));
  EXPECT_EQ(a.children[0].span, (Span{{11, 2, 3}, {14, 2, 6}}));
}

TEST(ReaderPositions, MultilineStringSpanEndsAtClosingLine) {
  ParseResult r = Parse("\"\"\"\nab\n\"\"\"  \nx");
  const Term& s = r.module->forms[0].terms[0];
  // The closing quotes end at offset 10, but the span also takes in the two blanks after them, up
  // to the line break at 12. This differs from ordinary forms, whose trailing blanks are excluded.
  EXPECT_EQ(s.span, (Span{{0, 1, 1}, {12, 3, 6}}));
  EXPECT_EQ(r.module->forms[0].span, s.span);
}

TEST(ReaderPositions, TrailingUnicodeWhiteSpaceIsNotContent) {
  // The ideographic space and the no-break space are dropped at the end of the line just like
  // ASCII blanks, without an "unexpected token".
  ParseResult r = Parse("abc\u3000\u00a0");
  EXPECT_TRUE(r.diagnostics.empty());
  EXPECT_EQ(r.module->forms[0].span.end, (Position{3, 1, 4}));
}

}  // namespace
}  // namespace tavrine::phase0
