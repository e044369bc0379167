// Properties over many inputs: the layout is a fixpoint and keeps the tree;
// arbitrary bytes never crash, loop or give spans outside the text; deep
// nesting is diagnosed instead of overflowing the stack.
#include <gtest/gtest.h>


#include <functional>
#include <random>

#include "phase0/syntax/format.h"
#include "phase0/syntax/reader.h"
#include "phase0/syntax/syntax_clone.h"
#include "phase0/syntax/syntax_json.h"
#include "program_generator.h"
#include "support/small_stack.h"
#include "syntax_dump.h"

namespace tavrine::phase0 {
namespace {

using testing::dumpDiagnostics;
using testing::dumpForms;

// Seeds 1 to 300 drive the generator, so a failing program can be made again from its seed. The
// source must parse without diagnostics before its layout is judged; then formatting the output
// again must change nothing, and reading it must give the same forms as the source.
TEST(FormatProperties, GeneratedProgramsFormatToAFixpointWithTheSameTree) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    // seed % 6 runs from 0 to 5, so the argument goes from 1 to 6.
    std::string source = testing::ProgramGenerator(seed).program(1 + static_cast<int>(seed % 6));
    ParseResult parsed = Parse(source);
    // The message is built just when the assertion fails, which means there is at least one
    // diagnostic and index 0 exists.
    ASSERT_TRUE(parsed.diagnostics.empty()) << source << dumpDiagnostics(parsed.diagnostics)[0];
    FormatResult once = Format(source);
    ASSERT_TRUE(once.diagnostics.empty()) << source;
    EXPECT_EQ(Format(once.text).text, once.text) << source;
    // Compares dumps rather than spans, since a new layout moves offsets and columns while the
    // tree stays the same.
    EXPECT_EQ(dumpForms(Parse(once.text).module->forms), dumpForms(parsed.module->forms)) << source;
    EXPECT_EQ(once.text.find('\r'), std::string::npos);
    EXPECT_EQ(once.text.back(), '\n');
  }
}

// Checks one span against the text it came from. A failed ASSERT leaves this helper but not its
// caller, so the walk goes on to the other nodes.
void checkSpan(const Span& s, size_t size, const std::string& input) {
  ASSERT_GE(s.start.line, 1) << input;
  ASSERT_LE(s.start.offset, s.end.offset) << input;
  // The end is exclusive and may equal the size. A negative offset becomes a huge number in the
  // cast and fails too.
  ASSERT_LE(static_cast<size_t>(s.end.offset), size) << input;
  ASSERT_GE(s.start.column, 1) << input;
}

// Declared early because terms and forms contain each other: a term's expression is a form, and a
// form is made of terms.
void checkForm(const Form& f, size_t size, const std::string& input);

// Visits the three places where a term holds more syntax: vector items, its own expression, and
// the expressions inside string interpolations. Text parts of a string have no expression and are
// skipped.
void checkTerm(const Term& t, size_t size, const std::string& input) {
  checkSpan(t.span, size, input);
  for (const Term& item : t.items) checkTerm(item, size, input);
  if (t.expr) checkForm(*t.expr, size, input);
  for (const StringPart& part : t.stringParts())
    if (part.expr) checkForm(*part.expr, size, input);
}

void checkForm(const Form& f, size_t size, const std::string& input) {
  checkSpan(f.span, size, input);
  for (const Term& t : f.terms) checkTerm(t, size, input);
  for (const Form& c : f.children) checkForm(c, size, input);
}

// Everything a consumer does with a parse, on text that may be garbage.
void exercise(const std::string& input) {
  ParseResult r = Parse(input);
  // Garbage must still give a module; everything below dereferences it.
  ASSERT_TRUE(r.module);
  for (const Form& f : r.module->forms) checkForm(f, input.size(), input);
  for (const Diagnostic& d : r.diagnostics) {
    checkSpan(d.primary, input.size(), input);
    // Fix spans are checked as well, since applying a fix edits the text at those offsets.
    for (const DiagnosticFix& fix : d.fixes) checkSpan(fix.span, input.size(), input);
  }
  ParseResult copy = CloneParseResult(r);
  EXPECT_EQ(dumpForms(copy.module->forms), dumpForms(r.module->forms));
  EXPECT_TRUE(ParseResultJSON(r).has_value());
  FormatResult formatted = Format(input);
  // The fixpoint is asked for just when formatting gave text and no diagnostics; for other input,
  // returning at all is enough.
  if (formatted.diagnostics.empty() && !formatted.text.empty()) {
    EXPECT_EQ(Format(formatted.text).text, formatted.text) << input;
  }
}

TEST(ReaderRobustness, RandomBytesAndMutatedPrograms) {
  // The standard fixes the output sequence of mt19937 for a given seed, so the same numbers come
  // up on each run.
  std::mt19937 rng(20261215);
  // Made of characters the reader treats specially, plus é, €, a byte-order mark and the invalid
  // byte 0xFF. Bytes are drawn singly, so multi-byte characters mostly arrive broken.
  const std::string alphabet = "()[]{}\"\\:#.-+<>,_ \t\r\naz09e\xC3\xA9\xE2\x82\xAC\xFF\xEF\xBB\xBF";
  for (int i = 0; i < 1500; ++i) {
    std::string input;
    // Lengths go from 0 to 119, so empty input is covered.
    size_t length = rng() % 120;
    for (size_t k = 0; k < length; ++k)
      input += (rng() % 4 == 0) ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
    exercise(input);
  }
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    std::string input = testing::ProgramGenerator(seed).program(3);
    // The loop counts down to and including 0, so a program gets one to six edits.
    for (int m = static_cast<int>(rng() % 6); m >= 0; --m) {
      // The position may equal the size. That is a valid place to insert, while erasing and
      // overwriting need an existing byte and are skipped there.
      size_t at = rng() % (input.size() + 1);
      switch (rng() % 3) {
        case 0: input.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
        case 1: if (at < input.size()) input.erase(at, 1); break;
        default: if (at < input.size()) input[at] = static_cast<char>(rng() % 256); break;
      }
    }
    exercise(input);
  }
}

// Runs `body` on a thread with a small stack, so a walk that recursed per
// level of a deep tree would crash here. Sanitizers inflate every frame.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kSmallStack = 4 << 20;
#else
// 512 << 10 is 524,288 bytes, or 512 KiB; the sanitizer value above is 4 MiB.
constexpr size_t kSmallStack = 512 << 10;
#endif

void onSmallStack(std::function<void()> body) { tavrine::testing::onStackOf(kSmallStack, std::move(body)); }

TEST(ReaderRobustness, DeepNestingIsDiagnosedNotRecursed) {
  onSmallStack([] {
  constexpr int kLevels = 10000;
  struct Case {
    const char* name;
    std::string text;
  };
  std::string interpolations = "x";
  // Each round wraps the text in a quoted interpolation with unescaped inner quotes, adding four
  // bytes: 200 rounds around "x" make 801 bytes.
  for (int i = 0; i < 200; ++i) interpolations = "\"{" + interpolations + "}\"";
  std::string types = "x: ";
  for (int i = 0; i < kLevels; ++i) types += "Vector[";
  types += "Int" + std::string(kLevels, ']');
  const Case cases[] = {
      {"groups", std::string(kLevels, '(') + "x" + std::string(kLevels, ')')},
      {"vectors_unclosed", "f " + std::string(kLevels, '[')},
      {"mixed", [] {
         std::string s;
         for (int i = 0; i < kLevels; ++i) s += i % 2 ? "[" : "(";
         return s;
       }()},
      {"interpolations", "f " + interpolations},
      {"type_arguments", types},
  };
  for (const Case& c : cases) {
    ParseResult r = Parse(c.text);
    ASSERT_TRUE(r.module) << c.name;
    bool diagnosed = false;
    // Accumulates over the whole list, because other diagnostics may come before or after the one
    // wanted.
    for (const Diagnostic& d : r.diagnostics) diagnosed |= d.message == "terms are nested too deeply";
    EXPECT_TRUE(diagnosed) << c.name;
    // At most one "unclosed delimiter" per level that was read.
    EXPECT_LE(r.diagnostics.size(), 260u) << c.name;
    ParseResult copy = CloneParseResult(r);
    // Clones, writes JSON and formats on the same small stack, so these walks are held to the same
    // limit as the reader.
    EXPECT_TRUE(ParseResultJSON(copy, {.indent = false}).has_value()) << c.name;
    Format(c.text);
  }
  // Groups that close are skipped as a unit: the outer levels close normally.
  ParseResult groups = Parse(cases[0].text);
  // The parentheses in columns 1 to 255 open groups and the one in column 256 is refused. The
  // refused group is skipped up to its own closer, so no unclosed or unexpected delimiter follows.
  EXPECT_EQ(dumpDiagnostics(groups.diagnostics),
            std::vector<std::string>{"P0001 1:256-1:257 terms are nested too deeply"});
  });
}

TEST(ReaderRobustness, DeepBlocksAndLongChainsStayOffTheStack) {
  onSmallStack([] {
  std::string stairs;
  // Line i has i blanks, so each form is the child of the one before it. The text is about two
  // million bytes, nearly all indentation.
  for (int i = 0; i < 2000; ++i) stairs += std::string(static_cast<size_t>(i), ' ') + "f\n";
  ParseResult deep = Parse(stairs);
  ASSERT_FALSE(deep.diagnostics.empty());
  EXPECT_EQ(deep.diagnostics[0].message, "blocks are nested too deeply");
  EXPECT_EQ(deep.diagnostics[0].primary.start.line, 257);

  std::string chain = "if a\n  x\n";
  for (int i = 0; i < 20000; ++i) chain += "elif b\n  y\n";
  chain += "else\n  z\n";
  ParseResult folded = Parse(chain);
  // The chain is far longer than the block limit, yet must not be reported: its branches stand at
  // one indentation, whatever depth the folded tree has.
  EXPECT_TRUE(folded.diagnostics.empty());
  ASSERT_EQ(folded.module->forms.size(), 1u);
  ParseResult copy = CloneParseResult(folded);
  // Compact: indented text of a 20,000-level tree would itself be quadratic.
  EXPECT_TRUE(ParseResultJSON(copy, {.indent = false}).has_value());
  FormatResult formatted = Format(chain);
  // The chain is already in the formatter's layout, so it must come back byte for byte, with
  // "elif" kept and not spelled out as an "if" nested under "else".
  EXPECT_EQ(formatted.text, chain);
  });
}

}  // namespace
}  // namespace tavrine::phase0
