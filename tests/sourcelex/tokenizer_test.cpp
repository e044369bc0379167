/*
 * Checks how a line of source is cut into coloured tokens for a window of columns, and how far a
 * prefix must reach to classify the last word in view. The tokenize helper copies each result into
 * plain Tok values, so whole vectors can be compared and printed. A fixed table covers the token
 * kinds and window edges, and a seeded random test then compares ASCII lines with the same lines
 * pushed behind a non-ASCII prefix.
 */
#include "sourcelex/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrine::sourcelex {
namespace {

struct Tok {
  // Counted in code points from the start of the window, not of the line: with start 5, the "=" at
  // column 10 is expected at 5.
  int64_t column;
  std::string kind;
  std::string text;
  bool operator==(const Tok&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints readable tokens when a comparison
// fails.
std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << "{" << t.column << " " << t.kind << " '" << t.text << "'}";
}

std::vector<Tok> tokenize(std::string_view line, int64_t start, int64_t end) {
  auto tokens = sourceTokens(line, start, end);
  std::vector<Tok> out;
  for (size_t i = 0; i < tokens->Len(); ++i) {
    const Token& t = tokens->at(i);
    out.push_back({t.Column, std::string(t.Kind->text()), std::string(t.Text->text())});
  }
  return out;
}

TEST(Tokenizer, Windows) {
  const struct {
    std::string line;
    // Half-open range of columns. The end may lie far past the line, and a start past the line or
    // an empty range yields no tokens.
    int64_t start, end;
    std::vector<Tok> want;
  } cases[] = {
      {"let total = 42 # sum", 0, 100,
       {{0, "keyword", "let"}, {4, "plain", "total"}, {10, "operator", "="},
        {12, "number", "42"}, {15, "comment", "# sum"}}},
      // The whole word decides the kind; the number at 12 is outside.
      {"let total = 42 # sum", 5, 12, {{0, "plain", "otal"}, {5, "operator", "="}}},
      {"\"a\\\"b\" x", 0, 20, {{0, "string", "\"a\\\"b\""}, {7, "plain", "x"}}},
      {"1e-5", 0, 10, {{0, "number", "1e"}, {2, "operator", "-"}, {3, "number", "5"}}},
      {"q:b", 0, 10, {{0, "plain", "q"}, {1, "property", ":b"}}},
      {"-> <= == => += **", 0, 40,
       {{0, "operator", "->"}, {3, "operator", "<="}, {6, "operator", "=="},
        {9, "operator", "=>"}, {12, "operator", "+="}, {15, "operator", "*"},
        {16, "operator", "*"}}},
      {"f('x', [1])", 0, 40,
       {{0, "plain", "f"}, {1, "punctuation", "("}, {2, "punctuation", "'"},
        {3, "plain", "x"}, {4, "punctuation", "'"}, {5, "punctuation", ","},
        {7, "punctuation", "["}, {8, "number", "1"}, {9, "punctuation", "]"},
        {10, "punctuation", ")"}}},
      {"empty? xs", 0, 40, {{0, "builtin", "empty?"}, {7, "plain", "xs"}}},
      {"\"open ended", 0, 40, {{0, "string", "\"open ended"}}},
      {"\"tail\\", 0, 40, {{0, "string", "\"tail\\"}}},
      // A two-byte character before the window counts as one column.
      {"\xC3\xA9 let x", 2, 40, {{0, "keyword", "let"}, {4, "plain", "x"}}},
      {"x = \xC3\xA9t\xC3\xA9", 0, 40,
       {{0, "plain", "x"}, {2, "operator", "="}, {4, "plain", "\xC3\xA9t\xC3\xA9"}}},
      // An invalid byte is one code point, shown as U+FFFD.
      {"a\xFF" "b c", 0, 40, {{0, "plain", "a\xEF\xBF\xBD" "b"}, {4, "plain", "c"}}},
      {"Point 3", 0, 0, {}},
      {"", 0, 10, {}},
      {"Point 3", 3, 3, {}},
      {"Point 3", 50, 60, {}},
      {"# all comment", 2, 6, {{0, "comment", "all "}}},
      {"\xD9\xA3" "4 x", 0, 10, {{0, "number", "\xD9\xA3" "4"}, {3, "plain", "x"}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tokenize(c.line, c.start, c.end), c.want) << c.line << " [" << c.start << "," << c.end << ")";
}

TEST(Tokenizer, NonAsciiPastTheWindowChangesNothing) {
  const std::string base = "let value = total";
  // The window stops right after "value", so a later change from ASCII to non-ASCII text must
  // leave both tokens alone.
  auto want = tokenize(base, 0, 9);
  EXPECT_EQ(tokenize(base + " \xC3\xA9", 0, 9), want);
  EXPECT_EQ(tokenize("let value = tot\xC3\xA9", 0, 9), want);
  // A non-ASCII character inside the straddling word is part of the word.
  EXPECT_EQ(tokenize("let math.s\xC3\xA9n", 0, 6),
            (std::vector<Tok>{{0, "keyword", "let"}, {4, "builtin", "ma"}}));
}

// The byte path and the code-point path must agree: a non-ASCII word and a
// blank in front of a line send it down the code-point path without
// changing the tokens of the window shifted past them.
TEST(Tokenizer, BytePathMatchesCodePointPath) {
  // Single characters are drawn from this string, so its letters, quotes, blanks and operators
  // meet in odd orders. They are all ASCII, which leaves the prefix below as the one non-ASCII
  // part.
  const std::string alphabet = "ab Z09._?:#\"\\'()[]{},+-*/%=<>?\tlet math.sin";
  uint32_t seed = 12345;
  auto next = [&seed] {
    // Unsigned arithmetic wraps modulo 2^32, and the fixed seed makes every run test the same
    // lines.
    seed = seed * 1103515245 + 12345;
    return (seed >> 16) & 0x7fff;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string line;
    size_t length = next() % 40;
    for (size_t i = 0; i < length; ++i) line += alphabet[next() % alphabet.size()];
    // A start of 0 to 44 against a length of 0 to 39 also gives windows past the line, and a zero
    // width gives empty ones.
    int64_t start = next() % 45, end = start + next() % 45;
    auto want = tokenize(line, start, end);
    // The prefix is three bytes but two columns, hence the shift by 2.
    EXPECT_EQ(tokenize("\xC3\xA9 " + line, start + 2, end + 2), want) << line << " " << start << " " << end;
  }
}

// The argument is a column and the result a byte length, extended to the end of a word that the
// column cuts. Column 2 of "abc def" gives 3, and column 1 of the last case gives 4, two
// characters of two bytes each.
TEST(Tokenizer, ViewportPrefix) {
  EXPECT_EQ(sourceTokenViewportPrefix("abc def", 0), 0u);
  EXPECT_EQ(sourceTokenViewportPrefix("abc def", 2), 3u);
  EXPECT_EQ(sourceTokenViewportPrefix("abc def", 3), 3u);
  EXPECT_EQ(sourceTokenViewportPrefix("abc def", 5), 7u);
  EXPECT_EQ(sourceTokenViewportPrefix("abc def", 100), 7u);
  EXPECT_EQ(sourceTokenViewportPrefix("\xC3\xA9\xC3\xA9 x", 1), 4u);
}

}  // namespace
}  // namespace tavrine::sourcelex
