// Source positions through the line index against the reader's own walk
// from the first byte, over texts of the bytes that matter.
#include <gtest/gtest.h>

#include "language/source_lines.h"
#include "phase0/syntax/reader.h"

namespace tavrine::language {
namespace {

// Compares SourceLines::positionAt with phase0::positionAt at each offset of a few fixed texts and
// 300 generated ones, the latter being the reference. One index serves all offsets of a text.
TEST(SourceLines, GivesTheReadersPositions) {
  const std::vector<std::string> fragments = {"a", "\n", "\r", "\r\n", "\xC3\xA9", "\xE2\x82\xAC",
                                           "\xF0\x9F\x98\x80", "\xFF", "\xE2\x82", " "};
  // The fixed seed gives the same texts on each run, so a failure can be repeated; the unsigned
  // product wraps by definition.
  uint32_t seed = 11;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  std::vector<std::string> texts = {"", "\r", "\n", "\r\n", "a\r\nb", "\r\r\n\n"};
  for (int t = 0; t < 300; ++t) {
    std::string text;
    const size_t length = next() % 24;
    for (size_t i = 0; i < length; ++i) text += fragments[next() % fragments.size()];
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(::testing::PrintToString(text));
    const SourceLines lines(text);
    // Starts before the text and runs past its end, so out-of-range offsets must agree too, as
    // must those inside a character or between "\r" and "\n".
    for (int64_t offset = -2; offset <= static_cast<int64_t>(text.size()) + 2; ++offset) {
      const phase0::Position want = phase0::positionAt(text, offset);
      const phase0::Position got = lines.positionAt(offset);
      ASSERT_EQ(got.offset, want.offset) << offset;
      ASSERT_EQ(got.line, want.line) << offset;
      ASSERT_EQ(got.column, want.column) << offset;
    }
  }
}

}  // namespace
}  // namespace tavrine::language
