// Text painted on a row of cells counts columns as a terminal does.
#include "screenmodel/terminal_paint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrine::screenmodel {
namespace {

// The row's glyphs joined by "|", a continuation shown as "_".
std::string shown(const std::vector<TerminalCell>& row) {
  std::string s;
  for (const TerminalCell& c : row) {
    // Every cell adds at least one character, so the text is empty only before the first cell and
    // no separator leads the row.
    if (!s.empty()) s += '|';
    s += c.Glyph.empty() ? "_" : c.Glyph;
  }
  return s;
}

// One call to paintTerminalText, with x as the starting cell. A case may hold several, painted in
// order onto the same row, so a later one can overwrite half of a wide character.
struct Draw {
  int64_t x;
  std::string text;
};

TEST(TerminalPaint, ColumnsAsATerminalCountsThem) {
  struct Case {
    const char* name;
    int width;
    std::vector<Draw> draws;
    std::string row;
  } cases[] = {
      {"plain text", 4, {{0, "abc"}}, "a|b|c| "},
      {"CJK takes two cells", 6, {{0, "a\xe6\x97\xa5" "b"}}, "a|\xe6\x97\xa5|_|b| | "},
      {"an emoji takes two cells", 4, {{1, "\xf0\x9f\x98\x80"}}, " |\xf0\x9f\x98\x80|_| "},
      {"a combining mark joins the cell before", 3, {{0, "e\xcc\x81x"}}, "e\xcc\x81|x| "},
      {"a mark with nothing before it is dropped", 2, {{0, "\xcc\x81x"}}, "x| "},
      {"text past the row's end is dropped", 2, {{0, "abc"}}, "a|b"},
      {"a wide character the end would cut is a blank", 3, {{0, "a\xe6\x97\xa5\xe6\x97\xa5"}}, "a|\xe6\x97\xa5|_"},
      {"cut at the last cell", 2, {{1, "\xe6\x97\xa5"}}, " | "},
      {"overwriting the second half blanks the first", 4, {{0, "\xe6\x97\xa5"}, {1, "x"}}, " |x| | "},
      {"overwriting the first half blanks the second", 4, {{0, "\xe6\x97\xa5"}, {0, "y"}}, "y| | | "},
      {"a wide character over two narrow ones", 3, {{0, "abc"}, {1, "\xe6\x97\xa5"}}, "a|\xe6\x97\xa5|_"},
      {"a control is a replacement character", 2, {{0, "\x1b"}}, "\xef\xbf\xbd| "},
  };
  // With a width of 2 and a start at cell 1, a wide character would need cells 1 and 2; cell 2
  // does not exist, so cell 1 turns blank instead of showing half a character.
  for (const Case& c : cases) {
    // Starts from default cells, which show as a single space; that is where the blanks in the
    // expected rows come from.
    std::vector<TerminalCell> row(static_cast<size_t>(c.width));
    for (const Draw& d : c.draws) paintTerminalText(row, d.x, d.text, "#ff5555");
    EXPECT_EQ(shown(row), c.row) << c.name;
  }
}

TEST(TerminalPaint, EveryCellWrittenTakesTheColours) {
  std::vector<TerminalCell> row(3);
  paintTerminalText(row, 0, "\xe6\x97\xa5", "#ff5555", std::string_view("#000000"));
  EXPECT_EQ(row[0].Foreground, "#ff5555");
  // The second half of a wide character is coloured with the first, although it has no glyph. The
  // third cell was not painted and keeps the default.
  EXPECT_EQ(row[1].Foreground, "#ff5555");
  EXPECT_EQ(row[2].Foreground, "#ffffff");
}

// However many marks follow one character, its cell stays small.
TEST(TerminalPaint, ARunOfMarksIsBounded) {
  std::vector<TerminalCell> row(2);
  std::string text = "e";
  // Each mark is two bytes, so the text grows to 2001 bytes, all belonging to one cell.
  for (int i = 0; i < 1000; ++i) text += "\xcc\x81";
  paintTerminalText(row, 0, text, "#ffffff");
  EXPECT_LE(row[0].Glyph.size(), 32u);
  // The marks are cut off after the first ones; the character and its first mark must survive.
  EXPECT_TRUE(row[0].Glyph.starts_with("e\xcc\x81"));
}

}  // namespace
}  // namespace tavrine::screenmodel
