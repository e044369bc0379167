// Byte offsets against editor positions (UTF-16 units, line feeds only),
// source positions without offsets, and file URIs both ways.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tavrine/lsp/positions.h"

namespace tavrine::lsp {
namespace {

// "a", line feed, U+1F600 (four bytes, two UTF-16 units), "b".
const std::string kAstral = "a\n\xF0\x9F\x98\x80" "b";

TEST(LSPPositionAtByteOffset, CountsUTF16UnitsAndClamps) {
  struct Case {
    std::string text;
    int64_t offset;
    lspPosition want;
  };
  const std::vector<Case> cases = {
      {kAstral, 2, {1, 0}},  {kAstral, 6, {1, 2}},   {kAstral, 3, {1, 0}}, {kAstral, 4, {1, 0}},
      {kAstral, 5, {1, 0}},  {kAstral, 7, {1, 3}},   {kAstral, 99, {1, 3}}, {kAstral, -5, {0, 0}},
      {kAstral, 1, {0, 1}},  {"", 0, {0, 0}},        {"", 7, {0, 0}},      {"a\r\nb", 2, {0, 2}},
      {"a\r\nb", 3, {1, 0}}, {"x\xFFy", 2, {0, 2}},  {"\xC3\xA9z", 2, {0, 1}}, {"ab\n", 3, {1, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lspPositionAtByteOffset(c.text, c.offset), c.want) << ::testing::PrintToString(c.text) << " @" << c.offset;
  }
}

TEST(ByteOffsetAtLSPPosition, RefusesPositionsThatDoNotExist) {
  struct Case {
    std::string text;
    lspPosition position;
    int64_t want;  // -1: does not exist
  };
  const std::vector<Case> cases = {
      {kAstral, {1, 1}, -1},   // inside the surrogate pair
      {kAstral, {1, 2}, 6},    {kAstral, {1, 3}, 7},  {kAstral, {1, 4}, -1},
      {kAstral, {0, 1}, 1},    // end of line 0
      {kAstral, {0, 2}, -1},   {kAstral, {2, 0}, -1}, {kAstral, {-1, 0}, -1}, {kAstral, {0, -1}, -1},
      {"ab\n", {1, 0}, 3},     // the empty last line
      {"a\r\nb", {0, 0}, 0},   {"a\r\nb", {0, 1}, 1}, {"a\r\nb", {0, 2}, 2}, {"a\r\nb", {0, 3}, -1},
      {"a\r\nb", {1, 0}, 3},   {"", {0, 0}, 0},       {"", {0, 1}, -1},      {"", {1, 0}, -1},
      {"x\xFFy", {0, 2}, 2},
  };
  for (const Case& c : cases) {
    const ByteOffset got = byteOffsetAtLSPPosition(c.text, c.position);
    SCOPED_TRACE(::testing::PrintToString(c.text) + " " + std::to_string(c.position.line) + ":" +
                 std::to_string(c.position.character));
    EXPECT_EQ(got.exists, c.want >= 0);
    if (c.want >= 0) EXPECT_EQ(got.offset, c.want);
  }
}

TEST(SourceOffsetForPosition, WalksOnlyWhenTheOffsetIsMissing) {
  const std::string text = "ab\ncde";
  auto position = [](int32_t offset, int32_t line, int32_t column) { return phase0::Position{offset, line, column}; };
  EXPECT_EQ(sourceOffsetForPosition(text, position(0, 2, 3)), 5);
  EXPECT_EQ(sourceOffsetForPosition(text, position(0, 1, 1)), 0);
  EXPECT_EQ(sourceOffsetForPosition(text, position(4, 1, 1)), 4);
  EXPECT_EQ(sourceOffsetForPosition(text, position(4, 9, 9)), 4);
  EXPECT_EQ(sourceOffsetForPosition(text, position(0, 9, 1)), 6);  // past the end: the length
  EXPECT_EQ(sourceOffsetForPosition("\xC3\xA9x", position(0, 1, 2)), 2);  // columns count code points
  // A compile error's span (offsets 0) becomes a range on its line.
  const lspRange r = spanRange(text, phase0::Span{position(0, 2, 2), position(0, 2, 4)});
  EXPECT_EQ(r, (lspRange{{1, 1}, {1, 3}}));
}

// The line index gives exactly the answers of the walks from the first
// byte, over texts built from the bytes that matter (line feeds, carriage
// returns, ASCII, two-, three- and four-byte characters, invalid and cut
// sequences), at every offset, position and source position in and around
// them.
TEST(LineIndex, AnswersAsTheWalksFromTheStart) {
  const std::vector<std::string> fragments = {"a", "\n", "\r", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                           "\xFF", "\xE2\x82", " ", "\r\n"};
  uint32_t seed = 7;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  std::vector<std::string> texts = {"", "\n", "abc", "\n\n", kAstral};
  for (int t = 0; t < 300; ++t) {
    std::string text;
    const size_t length = next() % 24;
    for (size_t i = 0; i < length; ++i) text += fragments[next() % fragments.size()];
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(::testing::PrintToString(text));
    const LineIndex index(text);
    const auto size = static_cast<int64_t>(text.size());
    for (int64_t offset = -2; offset <= size + 2; ++offset)
      ASSERT_EQ(index.position(text, offset), lspPositionAtByteOffset(text, offset)) << offset;
    // Looked for from any line, before or after the offset's, or beyond
    // the last: the same answer, and the line it names.
    for (size_t from = 0; from <= 10; ++from) {
      for (int64_t offset = -2; offset <= size + 2; ++offset) {
        size_t line = from;
        const lspPosition got = index.position(text, offset, line);
        ASSERT_EQ(got, lspPositionAtByteOffset(text, offset)) << offset << " from " << from;
        ASSERT_EQ(static_cast<int64_t>(line), got.line);
      }
    }
    for (int64_t line = -1; line <= 8; ++line) {
      for (int64_t character = -1; character <= 12; ++character) {
        const lspPosition p{line, character};
        const ByteOffset want = byteOffsetAtLSPPosition(text, p);
        const ByteOffset got = index.offset(text, p);
        ASSERT_EQ(got.exists, want.exists) << line << ":" << character;
        if (want.exists) ASSERT_EQ(got.offset, want.offset) << line << ":" << character;
        const phase0::Position source{0, static_cast<int32_t>(line), static_cast<int32_t>(character)};
        ASSERT_EQ(index.sourceOffset(text, source), sourceOffsetForPosition(text, source)) << line << ":" << character;
      }
    }
    const phase0::Span span{phase0::Position{0, 2, 2}, phase0::Position{0, 3, 1}};
    EXPECT_EQ(index.range(text, span), spanRange(text, span));
  }
}

// The index made from an earlier text's is the index made afresh, for
// edits anywhere: at either end, across line breaks and inside multi-byte
// characters, removing or adding whole lines, and texts that share nothing
// or everything.
TEST(LineIndex, MadeFromAnEarlierTextAsMadeAfresh) {
  const std::vector<std::string> fragments = {"a", "bc", "\n", "\n\n", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xE2\x82", " "};
  uint32_t seed = 11;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  auto piece = [&](size_t most) {
    std::string out;
    for (size_t n = next() % (most + 1); n > 0; --n) out += fragments[next() % fragments.size()];
    return out;
  };
  struct Edit {
    std::string earlier;
    std::string later;
  };
  std::vector<Edit> edits = {
      {"", ""}, {"", "\n"}, {"\n", ""}, {"a\nb", "a\nb"}, {"a\nb\n", "a\nb\n\n"}, {"\na", "a"},
      {"x\ny\nz", "x\n\xC3\xA9\nz"}, {"x\n\xC3\xA9\nz", "x\nz"}, {"abc", "\n\n\n"}, {"\n\n", "\n"},
  };
  for (int n = 0; n < 400; ++n) {
    const std::string head = piece(12), middle = piece(4), tail = piece(12);
    edits.push_back({head + middle + tail, head + piece(4) + tail});
  }
  for (const Edit& e : edits) {
    SCOPED_TRACE(::testing::PrintToString(e.earlier) + " -> " + ::testing::PrintToString(e.later));
    const LineIndex before(e.earlier);
    const LineIndex made(e.later, before, e.earlier);
    ASSERT_TRUE(made == LineIndex(e.later));
    EXPECT_EQ(made.textSize(), e.later.size());
  }
  // An index that is not the earlier text's is not trusted.
  const LineIndex other("a\nb\nc\nd");
  EXPECT_TRUE(LineIndex("x\ny", other, "x\n") == LineIndex("x\ny"));
}

TEST(URIs, EscapesAndDecodesPaths) {
  struct Case {
    std::string path;
    std::string uri;
  };
  const std::vector<Case> cases = {
      {"/p/a b.tvn", "file:///p/a%20b.tvn"},
      {"/p/100%.tvn", "file:///p/100%25.tvn"},
      {"/p/what?.tvn", "file:///p/what%3F.tvn"},
      {"/p/#1.tvn", "file:///p/%231.tvn"},
      {"/p/$&+,:;=@~-_.tvn", "file:///p/$&+,:;=@~-_.tvn"},
      {"/p/\xC3\xA9.tvn", "file:///p/%C3%A9.tvn"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pathURI(c.path), c.uri) << c.path;
    EXPECT_EQ(uriPath(c.uri), c.path) << c.uri;
  }
  // Escaped more eagerly than pathURI does, a client's URI names the same path.
  EXPECT_EQ(uriPath("file:///p/%61%2Bb.tvn"), "/p/a+b.tvn");
  EXPECT_EQ(uriPath("FILE:///p/a.tvn"), "/p/a.tvn");
  EXPECT_EQ(uriPath("file://host/p/a.tvn"), "/p/a.tvn");
  // Relative paths are made absolute against the working directory.
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(uriPath(pathURI("x/../y.tvn")), std::string(cwd) + "/y.tvn");
}

TEST(URIs, NameNoPathForOtherSchemesAndBadEscapes) {
  for (const char* uri : {"untitled:Untitled-1", "http://example.test/a.tvn", "file:///p/%zz.tvn", "file:///p/%4",
                          "file:///p/a%00b.tvn", "not a uri\x01", "", "file:relative.tvn"}) {
    EXPECT_EQ(uriPath(uri), "") << uri;
  }
}

}  // namespace
}  // namespace tavrine::lsp
