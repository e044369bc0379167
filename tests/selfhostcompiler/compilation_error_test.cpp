// Self-hosted failures as compile errors: paths, positions recomputed from
// the caller's texts, and line numbers taken out of text answers.
#include <gtest/gtest.h>

#include "selfhostcompiler/compilation_error.h"

namespace tavrine::selfhost {
namespace {

using phase0::Position;
using phase0::Span;

// The offset 999 is wrong on purpose. Where it disappears, the offset was recomputed from the
// text; where it remains, the position was left as sent.
Span spanAt(int line, int column, int endLine, int endColumn) {
  return Span{Position{999, line, column}, Position{999, endLine, endColumn}};
}

// Wraps a diagnostic as a compile error whose plain fields repeat those of the detail. They are
// copied before the diagnostic is moved into the shared pointer, since afterwards its strings may
// be empty.
compiler::Failure detailed(phase0::Diagnostic d) {
  compiler::Error e;
  e.Path = d.path;
  e.Line = d.primary.start.line;
  e.Column = d.primary.start.column;
  e.Message = d.message;
  e.Detail = std::make_shared<const phase0::Diagnostic>(std::move(d));
  return e;
}

phase0::Diagnostic diagnosticAt(const std::string& path, Span primary) {
  phase0::Diagnostic d;
  d.code = "B0001";
  d.path = path;
  d.message = "not supported";
  d.primary = primary;
  return d;
}

// The result is the column just after the line's leading blanks, counted from 1. A tab counts as
// one column, so a tab and two spaces give 4. A line made only of blanks gives the column after
// them, and a line outside the text gives 1.
TEST(CompilationError, IndentColumns) {
  const struct {
    const char* text;
    int64_t line;
    int64_t column;
  } cases[] = {
      {"a\n    b\n", 2, 5},     {"a\n\t  b\n", 2, 4},   {"a\n    \n", 2, 5},  {"a\n", 2, 1},
      {"a\n", 3, 1},           {"a\r\n  b", 2, 3},     {"a\r  b", 2, 3},     {"", 1, 1},
      {"  é x", 1, 3},         {"x\n  ", 2, 3},        {"x", 0, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(originalLineIndentColumn(c.text, c.line), c.column) << testing::PrintToString(c.text) << " line " << c.line;
}

TEST(CompilationError, SourceOffsets) {
  const struct {
    const char* text;
    int64_t line;
    int64_t column;
    int64_t offset;
  } cases[] = {
      {"ab\ncd", 2, 1, 3},
      {"ab\ncd", 2, 2, 4},
      {"ab\r\ncd", 2, 2, 5},   // CR LF is one break, but both bytes count
      {"ab\rcd", 2, 2, 4},     // a lone CR breaks a line too
      {"ab\ncd", 1, 3, 2},     // the break is the column after the line's end
      {"ab\ncd", 1, 9, 5},     // beyond its line: the text's length
      {"ab\ncd", 7, 1, 5},     // beyond the text
      {"éa", 1, 2, 2},         // columns count code points, offsets bytes
      {"\xff" "a", 1, 2, 1},   // an invalid byte is one code point
      {"ab", 0, 1, 0},
      {"ab", 1, 0, 0},
      {"ab", 1, 3, 2},         // the end of the text
  };
  // In "ab\r\ncd" the second line starts at byte 4, after a, b, CR and LF, so column 2 is offset
  // 5. A column too far right does not stop at its own line's end: 1:9 in "ab\ncd" gives 5, the
  // length of the whole text.
  for (const auto& c : cases)
    EXPECT_EQ(originalSourceOffset(c.text, c.line, c.column), c.offset)
        << testing::PrintToString(c.text) << " " << c.line << ":" << c.column;
}

TEST(CompilationError, DiagnosticsGetTheEntryPathAndTheCallersOffsets) {
  // In main.tvn the third line starts at byte 4 and its z stands at byte 8. A start sent as 3:1
  // therefore moves past the four spaces to 3:5 with offset 8, and the end at 3:7 becomes offset
  // 10. The whole text is 12 bytes long, which is the offset given to columns beyond their line.
  compiler::SourceFiles files = {{"main.tvn", "x\ny\n    z 1\n"}, {"lib.tvn", "a\r\nbb\r\n  cc\n"}};
  const struct {
    const char* what;
    std::string path;
    Span primary;
    std::string wantPath;
    Position start;
    Position end;
  } cases[] = {
      {"an empty path is the entry's", "", spanAt(3, 1, 3, 7), "main.tvn", Position{8, 3, 5}, Position{10, 3, 7}},
      {"so is <source>", "<source>", spanAt(3, 1, 3, 7), "main.tvn", Position{8, 3, 5}, Position{10, 3, 7}},
      {"another column stays as sent", "main.tvn", spanAt(3, 7, 3, 8), "main.tvn", Position{10, 3, 7},
       Position{11, 3, 8}},
      {"CR LF breaks count both bytes", "lib.tvn", spanAt(3, 1, 3, 5), "lib.tvn", Position{9, 3, 3},
       Position{11, 3, 5}},
      {"a column beyond its line gets the text's length", "main.tvn", spanAt(1, 4, 1, 9), "main.tvn",
       Position{12, 1, 4}, Position{12, 1, 9}},
      {"a standard module keeps what was sent", "std/sort.tvn", spanAt(2, 1, 2, 3), "std/sort.tvn",
       Position{999, 2, 1}, Position{999, 2, 3}},
  };
  for (const auto& c : cases) {
    compiler::Failure f = compilationError("main.tvn", files, detailed(diagnosticAt(c.path, c.primary)));
    const compiler::Error* e = f.compileError();
    // An assertion, because the pointer is null for failures that are not compile errors and the
    // lines below dereference it.
    ASSERT_NE(e, nullptr) << c.what;
    ASSERT_TRUE(e->Detail) << c.what;
    EXPECT_EQ(e->Path, c.wantPath) << c.what;
    EXPECT_EQ(e->Detail->path, c.wantPath) << c.what;
    EXPECT_EQ(e->Detail->primary.start, c.start) << c.what;
    EXPECT_EQ(e->Detail->primary.end, c.end) << c.what;
    // The plain line and column must follow the corrected start, so an error sent at column 1 of
    // an indented line reports the indented column here too.
    EXPECT_EQ(e->Line, c.start.line) << c.what;
    EXPECT_EQ(e->Column, c.start.column) << c.what;
    EXPECT_EQ(e->Message, "not supported") << c.what;
  }
}

TEST(CompilationError, EverySpanIsHydratedAgainstItsOwnModule) {
  // The third line of macros.tvn starts at byte 8, so its body begins at 12 and ends at 16. In
  // main.tvn the second line starts at byte 2, which puts use-it at 4 to 10.
  compiler::SourceFiles files = {{"main.tvn", "m\n  use-it\n"}, {"macros.tvn", "abc\ndef\n    body\n"}};
  phase0::Diagnostic d = diagnosticAt("main.tvn", spanAt(2, 1, 2, 9));
  // Secondary spans and fixes carry no path of their own, so they are measured against the
  // diagnostic's module. Each side of a macro frame names its own module.
  d.secondary.push_back(spanAt(1, 1, 1, 2));
  d.fixes.push_back(phase0::DiagnosticFix{"Remove", spanAt(2, 3, 2, 9), ""});
  d.macroStack.push_back(phase0::MacroDiagnosticFrame{"m", phase0::SyntaxSource{"macros.tvn", spanAt(3, 1, 3, 9)},
                                                      phase0::SyntaxSource{"main.tvn", spanAt(2, 1, 2, 9)}});
  // Changes the diagnostic in place, and is called directly here instead of through
  // compilationError.
  hydrateDiagnosticOffsets(d, files);
  EXPECT_EQ(d.primary.start, (Position{4, 2, 3}));
  EXPECT_EQ(d.secondary[0].start, (Position{0, 1, 1}));
  EXPECT_EQ(d.fixes[0].span.start, (Position{4, 2, 3}));
  EXPECT_EQ(d.fixes[0].span.end, (Position{10, 2, 9}));
  // The definition's offsets come from its own module's text.
  EXPECT_EQ(d.macroStack[0].definition.span.start, (Position{12, 3, 5}));
  EXPECT_EQ(d.macroStack[0].definition.span.end, (Position{16, 3, 9}));
  EXPECT_EQ(d.macroStack[0].invocation.span.start, (Position{4, 2, 3}));
}

TEST(CompilationError, TextAnswersGiveALineOfTheEntry) {
  const struct {
    const char* message;
    int64_t line;
    std::string text;
  } cases[] = {
      {"line 12: x", 12, "x"},
      {"line +12: x", 12, "x"},
      {"line 12: a: b", 12, "a: b"},
      {"line twelve: x", 1, "line twelve: x"},
      {"line : x", 1, "line : x"},
      {"lines 12: x", 1, "lines 12: x"},
      {"at line 12: x", 1, "at line 12: x"},
      {"line 12:x", 1, "line 12:x"},
      {"line 99999999999999999999: x", 1, "line 99999999999999999999: x"},
      // A compile error's line is at least 1.
      {"line 0: x", 1, "x"},
      {"line -3: x", 1, "x"},
  };
  // The leading "bootstrap compilation failed: " is removed in each case. What remains gives a
  // line number only if it begins with "line ", an integer, a colon and a space; otherwise the
  // whole remainder is the message and the line is 1. The number too large for 64 bits counts as
  // no number, so its text stays.
  for (const auto& c : cases) {
    compiler::Failure f =
        compilationError("main.tvn", {}, compiler::Failure::plain(std::string("bootstrap compilation failed: ") + c.message));
    const compiler::Error* e = f.compileError();
    ASSERT_NE(e, nullptr) << c.message;
    EXPECT_EQ(e->Path, "main.tvn") << c.message;
    EXPECT_EQ(e->Line, c.line) << c.message;
    // A text answer holds no column, so 1 is used, and with no span to report there is no detail
    // either.
    EXPECT_EQ(e->Column, 1) << c.message;
    EXPECT_EQ(e->Message, c.text) << c.message;
    EXPECT_FALSE(e->Detail) << c.message;
  }
}

// Without the "bootstrap compilation failed: " prefix the text is not taken for an error in the
// user's program, so it keeps its kind and its wording.
TEST(CompilationError, OtherFailuresPassUnchanged) {
  compiler::Failure f = compilationError("main.tvn", {}, compiler::Failure::plain("function 0 code has type Int, want Vector"));
  EXPECT_FALSE(f.isCompileError());
  EXPECT_EQ(f.text(), "function 0 code has type Int, want Vector");
}

}  // namespace
}  // namespace tavrine::selfhost
