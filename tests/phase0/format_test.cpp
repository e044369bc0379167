// The canonical layout and the renderers.
#include "phase0/syntax/format.h"

#include <gtest/gtest.h>

#include "phase0/syntax/reader.h"
#include "phase0/syntax/render.h"
#include "syntax_dump.h"

namespace tavrine::phase0 {
namespace {

// Checks Format against exact expected text, then the renderers that turn parsed terms, strings
// and forms back into source notation. Each table row becomes one test that formats a source,
// expects no diagnostics and compares the whole text, blanks at line ends included. The later
// tests cover sources the reader reports problems for, and call the renderers and text helpers
// directly.
struct FormatCase {
  const char* name;
  std::string source;
  std::string formatted;
};

class FormatLayout : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatLayout, CanonicalText) {
  FormatResult r = Format(GetParam().source);
  EXPECT_TRUE(r.diagnostics.empty());
  EXPECT_EQ(r.text, GetParam().formatted);
}

// In multiline_reindented the block's four leading blanks become two: the line written with six
// blanks keeps its extra two and lands on four, and the empty line inside gains the two blanks of
// the block.
const FormatCase kFormatCases[] = {
    {"only_blank_lines", "\n   \n\r\n", ""},
    {"four_blank_indentation", "a\n    b\n        c\n    d", "a\n  b\n    c\n  d\n"},
    {"paragraphs", "\n\na\n\n\n\nb\n \n", "a\n\nb\n"},
    {"line_endings", "a\r\n\r\nb\rc\r\n", "a\n\nb\nc\n"},
    {"spacing", "f   x    [a   b]  (c  d)  :k", "f x [a b] (c d) :k\n"},
    {"trailing_comment", "f x   # note  ", "f x  # note\n"},
    {"hash_in_string", "f \"a#b\" # c", "f \"a#b\"  # c\n"},
    {"hash_in_interpolated_string", "f \"{g \\\"#\\\"}\" # c", "f \"{g \\\"#\\\"}\"  # c\n"},
    {"comment_takes_next_entry_indent", "a\n# c\n      b", "a\n  # c\n  b\n"},
    {"comment_after_last_form", "a\n    b\n# end", "a\n  b\n  # end\n"},
    {"comment_only", "   # one\n\n\n# two", "# one\n\n# two\n"},
    {"chain", "if a\n    x\nelif b\n    y\nelif c\n    z\nelse   # other\n    w",
     "if a\n  x\nelif b\n  y\nelif c\n  z\nelse  # other\n  w\n"},
    {"if_with_two_children_stays_a_block", "if a\n    x\n    y", "if a\n  x\n  y\n"},
    {"multiline_reindented", "f\n    \"\"\"\n    one\n\n      two\n    \"\"\"\ng",
     "f\n  \"\"\"\n  one\n  \n    two\n  \"\"\"\ng\n"},
    {"annotation_spelling", "def f [x: Vector<String>] -> Result<Int,String>",
     "def f [x: Vector[String]] -> Result[Int, String]\n"},
    {"bracket_type_parameters", "def values [T] [v: Dict[T]] -> Vector[T]", "def values [T] [v: Dict[T]] -> Vector[T]\n"},
    {"string_escapes", "f \"a\\\"b\\\\c\\{d\\te\\nf\"", "f \"a\\\"b\\\\c\\{d\\te\\nf\"\n"},
    {"doubled_braces_come_back_escaped", "f \"{{x}}\"", "f \"\\{x\\}\"\n"},
};

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, FormatLayout, ::testing::ValuesIn(kFormatCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FormatProblems, ReaderDiagnosticsComeBackUnchangedWithNoText) {
  for (std::string source : {"f (", "a\n\tb", "\xEF\xBB\xBFx"}) {
    FormatResult r = Format(source);
    EXPECT_EQ(r.text, "");
    // Comparing with a fresh parse keeps codes and positions out of this test; the check after it
    // rules out two empty lists agreeing.
    EXPECT_EQ(testing::dumpDiagnostics(r.diagnostics), testing::dumpDiagnostics(Parse(source).diagnostics));
    EXPECT_FALSE(r.diagnostics.empty());
  }
}

TEST(Renderers, TermsInSourceNotation) {
  ParseResult r = Parse("f nil true -1.5e3 :k x.y [a (b)] () \"q\\\"{x}\" x: a.B -> Vector<Int>");
  std::vector<std::string> rendered;
  for (const Term& t : r.module->forms[0].terms) rendered.push_back(renderTermMode(t));
  EXPECT_EQ(rendered, (std::vector<std::string>{"f", "nil", "true", "-1.5e3", ":k", "x.y", "[a (b)]", "()",
                                                 "\"q\\\"{x}\"", "x: a.B", "-> Vector[Int]"}));
  // A group keeps its contents in expr; this one is built without any and must still render as an
  // empty pair.
  Term empty;
  empty.kind = TermKind::Group;
  EXPECT_EQ(renderTermMode(empty), "()");
}

TEST(Renderers, EscapeStringText) {
  EXPECT_EQ(escapeStringText("\"\\{}\t\n\r plain é"), "\\\"\\\\\\{\\}\\t\\n\\r plain é");
  // Each of the two invalid bytes becomes its own replacement character.
  EXPECT_EQ(escapeStringText("a\xff\xfe"), "a\uFFFD\uFFFD");
}

TEST(Renderers, FormsAsBlocks) {
  ParseResult r = Parse("a\n  b\n    \"\"\"\n    x\n\n    \"\"\"\nc");
  // The empty line in the string takes the block's four blanks, and a blank line parts the two
  // top-level forms though the source has none.
  EXPECT_EQ(renderForms(r.module->forms), "a\n  b\n    \"\"\"\n    x\n    \n    \"\"\"\n\nc\n");
  EXPECT_EQ(renderForms({}), "");
  EXPECT_EQ(renderGeneratedForm(r.module->forms[0], 2), "  a\n    b\n      \"\"\"\n      x\n      \n      \"\"\"");
  EXPECT_EQ(renderFormTermsWithHead(r.module->forms[1], "elif"), "elif");
  EXPECT_EQ(renderStringMode(r.module->forms[0].children[0].children[0].terms[0]), "\"\"\"\nx\n\n\"\"\"");
}

TEST(Renderers, TrailingCommentAndPhysicalLines) {
  EXPECT_EQ(trailingComment("f \"#\" x # c  "), "# c");
  // The escaped quote does not close the string, so the hash is still text.
  EXPECT_EQ(trailingComment("f \"\\\"#\""), "");
  EXPECT_EQ(trailingComment("f"), "");
  // The last break ends a line and starts none, so the two final breaks give one empty entry;
  // empty text still counts as one line.
  EXPECT_EQ(physicalLines("a\r\nb\rc\n\n"), (std::vector<std::string_view>{"a", "b", "c", ""}));
  EXPECT_EQ(physicalLines(""), std::vector<std::string_view>{""});
}

}  // namespace
}  // namespace tavrine::phase0
