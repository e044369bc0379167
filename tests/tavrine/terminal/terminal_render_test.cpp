// What the front end writes for a screen, byte for byte.
#include "tavrine/terminal/terminal_render.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tavrine::terminal {
namespace {

// What a cell with untouched colours must write. screenOf sets no colours, so the expectations
// built on this rest on the screen's defaults being white on black.
const std::string kWhiteOnBlack = "\x1b[38;2;255;255;255;48;2;0;0;0m";

// A screen of blank white-on-black cells, `glyphs` written from the start.
TerminalScreen screenOf(int64_t width, int64_t height, const std::string& glyphs = "") {
  // Each byte of `glyphs` fills one cell, row by row, and bytes past the last cell are dropped. A
  // character of several bytes would be split over cells, so such glyphs are set on the cell by
  // hand.
  TerminalScreen s;
  s.Width = width;
  s.Height = height;
  s.Cells.resize(static_cast<size_t>(width * height));
  for (size_t i = 0; i < glyphs.size() && i < s.Cells.size(); ++i) s.Cells[i].Glyph = std::string(1, glyphs[i]);
  return s;
}

TEST(TerminalRender, FullFrames) {
  struct Case {
    const char* name;
    TerminalScreen screen;
    std::string expected;
  };
  TerminalScreen twoRows = screenOf(2, 2, "abcd");
  // Cells run row by row: in a grid two wide, index 3 is the second cell of the second row, the
  // "d". The "c" before it keeps the colour of the first row, so only a position precedes it.
  twoRows.Cells[3].Foreground = "#ff5555";
  TerminalScreen glyphs = screenOf(4, 1);
  glyphs.Cells[0].Glyph = "\t";
  glyphs.Cells[1].Glyph = "";
  glyphs.Cells[2].Glyph = "ab";
  glyphs.Cells[3].Glyph = "é";
  TerminalScreen named = screenOf(2, 1, "xy");
  // The two cells differ in colours but both fall back to the same reset, which is still expected
  // twice: equal sequences are not merged.
  named.Cells[0].Foreground = "red";
  named.Cells[1].Background = "#fff";
  TerminalScreen cursor = screenOf(1, 1, "z");
  // This cursor lies outside the 1 by 1 screen, so the expected position also shows that it is not
  // clamped.
  cursor.Cursor = TerminalCursor{4, 2, "bar"};
  const Case cases[] = {
      {"two white-on-black cells", screenOf(2, 1, "hi"),
       "\x1b[H\x1b[1;1H" + kWhiteOnBlack + "hi\x1b[0m\x1b[?25l"},
      {"one sequence per colour change, rows restart the position", twoRows,
       "\x1b[H\x1b[1;1H" + kWhiteOnBlack + "ab\x1b[2;1Hc\x1b[38;2;255;85;85;48;2;0;0;0md\x1b[0m\x1b[?25l"},
      {"a tab becomes a blank, an empty glyph (a wide character's second half) is not written, a second "
       "character is dropped", glyphs,
       "\x1b[H\x1b[1;1H" + kWhiteOnBlack + " a\xc3\xa9\x1b[0m\x1b[?25l"},
      {"a colour that is not #rrggbb resets", named, "\x1b[H\x1b[1;1H\x1b[0mx\x1b[0my\x1b[0m\x1b[?25l"},
      {"a cursor at x 4, y 2 goes to row 3, column 5", cursor,
       "\x1b[H\x1b[1;1H" + kWhiteOnBlack + "z\x1b[0m\x1b[3;5H\x1b[1 q\x1b[?25h"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(renderNativeTerminal(c.screen), c.expected) << c.name;
    EXPECT_EQ(renderNativeTerminalDelta(nullptr, c.screen), c.expected) << c.name;
  }
}

TEST(TerminalRender, Deltas) {
  struct Case {
    const char* name;
    TerminalScreen previous;
    TerminalScreen next;
    std::string expected;
  };
  TerminalScreen grid = screenOf(4, 3, "abcdefghijkl");
  TerminalScreen lastOfThird = grid;
  lastOfThird.Cells[11].Glyph = "L";
  TerminalScreen twoRuns = grid;
  twoRuns.Cells[4].Glyph = "E";
  // Index 5 stays as it was, so the run breaks there: "E" at column 1, then a new position for
  // "GH" at column 3. The colour holds across the gap and is written once.
  twoRuns.Cells[6].Glyph = "G";
  twoRuns.Cells[7].Glyph = "H";
  TerminalScreen wraps = grid;
  // Indices 3 and 4 are neighbours in Cells but lie in the first and second row, so each needs its
  // own position.
  wraps.Cells[3].Glyph = "D";
  wraps.Cells[4].Glyph = "E";
  TerminalScreen moved = grid;
  moved.Cursor = TerminalCursor{1, 0, ""};
  TerminalScreen restyled = moved;
  restyled.Cursor->Style = "bar";
  TerminalScreen recoloured = grid;
  recoloured.Cells[0].Background = "#102030";
  TerminalScreen bigger = screenOf(5, 3, "abcdefghijklmno");
  // A delta omits the opening home sequence of a full frame. When cells were written it ends with
  // a reset and the cursor's state, even if the cursor is the same on both screens; when only the
  // cursor differs, its sequences stand alone.
  const Case cases[] = {
      {"equal screens and cursors write nothing", grid, grid, ""},
      {"only the cursor moved", grid, moved, "\x1b[1;2H\x1b[1 q\x1b[?25h"},
      {"only the cursor's style changed", moved, restyled, "\x1b[1;2H\x1b[1 q\x1b[?25h"},
      {"the last cell of the third row", grid, lastOfThird,
       "\x1b[3;4H" + kWhiteOnBlack + "L\x1b[0m\x1b[?25l"},
      {"two runs in one row", grid, twoRuns,
       "\x1b[2;1H" + kWhiteOnBlack + "E\x1b[2;3HGH\x1b[0m\x1b[?25l"},
      {"a run never wraps to the next row", grid, wraps,
       "\x1b[1;4H" + kWhiteOnBlack + "D\x1b[2;1HE\x1b[0m\x1b[?25l"},
      {"a colour alone is a change", grid, recoloured,
       "\x1b[1;1H\x1b[38;2;255;255;255;48;2;16;32;48ma\x1b[0m\x1b[?25l"},
      {"another size is written in full", grid, bigger, renderNativeTerminal(bigger)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(renderNativeTerminalDelta(&c.previous, c.next), c.expected) << c.name;
    // Advancing a kept frame writes the same and leaves it equal to the
    // new screen, so the next delta starts from what the terminal shows.
    TerminalScreen kept = c.previous;
    // Text already in the buffer shows that the delta is appended, not assigned.
    std::string out = "before ";
    advanceNativeTerminal(out, kept, c.next);
    EXPECT_EQ(out, "before " + c.expected) << c.name;
    EXPECT_EQ(kept.Width, c.next.Width) << c.name;
    EXPECT_EQ(kept.Height, c.next.Height) << c.name;
    EXPECT_EQ(kept.Cells, c.next.Cells) << c.name;
    EXPECT_TRUE(terminalCursorEqual(kept.Cursor, c.next.Cursor)) << c.name;
    EXPECT_EQ(renderNativeTerminalDelta(&kept, c.next), "") << c.name;
  }
}

TEST(TerminalRender, Colours) {
  struct Case {
    std::string text;
    bool ok;
    int red, green, blue;
  } cases[] = {
      {"#ffffff", true, 255, 255, 255}, {"#0A0b0C", true, 10, 11, 12}, {"#000000", true, 0, 0, 0},
      {"#fff", false, 0, 0, 0},         {"red", false, 0, 0, 0},        {"#gg0000", false, 0, 0, 0},
      {"ffffff#", false, 0, 0, 0},      {"#ffffff0", false, 0, 0, 0},   {"", false, 0, 0, 0},
      {"#+10000", false, 0, 0, 0},      {"#-10000", false, 0, 0, 0},    {"#0 0000", false, 0, 0, 0},
  };
  // A leading # and seven characters are not enough: "#+10000" and "#0 0000" have that shape and
  // must still be refused.
  for (const Case& c : cases) {
    TerminalRGB rgb = parseTerminalColor(c.text);
    EXPECT_EQ(rgb.ok, c.ok) << c.text;
    // The zeros in the refused rows are not compared, so they promise nothing about the channels
    // after a failed parse.
    if (c.ok) EXPECT_EQ((std::vector<int>{rgb.red, rgb.green, rgb.blue}), (std::vector<int>{c.red, c.green, c.blue}));
  }
  EXPECT_EQ(terminalColor("#010203", "#a0b0c0"), "\x1b[38;2;1;2;3;48;2;160;176;192m");
  // One unreadable colour discards the pair: the valid foreground is not written either.
  EXPECT_EQ(terminalColor("#010203", "blue"), "\x1b[0m");
}

TEST(TerminalRender, GlyphsNeverCarryControls) {
  // Refused glyphs become a blank, so the cell still takes up its column. So does the empty glyph,
  // which FullFrames expects to be left out; that skipping is therefore not done here. The cut is
  // by character, not byte: "\xe2\x94\x80x" keeps three bytes and loses the x.
  struct Case {
    std::string glyph, written;
  } cases[] = {
      {"a", "a"},
      {"ab", "a"},
      {"\xc3\xa9", "\xc3\xa9"},
      {"\xe2\x94\x80x", "\xe2\x94\x80"},
      {"\xef\xbf\xbd", "\xef\xbf\xbd"},  // the painter's mark for a control
      {"", " "},
      {std::string(1, '\0'), " "},
      {"\x1b", " "},
      {"\t", " "},
      {"\x1f", " "},
      {"\x7f", " "},
      {"\xc2\x80", " "},  // C1: U+0080 to U+009F
      {"\xc2\x9b", " "},  // CSI to terminals that take 8-bit controls
      {"\xc2\x9f", " "},
      {"\xc2\xa0", "\xc2\xa0"},  // the first character past C1
      {"\xff", " "},
      {"\xc3", " "},
      {"\xed\xa0\x80", " "},  // a surrogate
      // Combining marks after the character are written with it; a control
      // or a character of its own after them is not.
      {"e\xcc\x81", "e\xcc\x81"},
      {"e\xcc\x81\xcc\x82x", "e\xcc\x81\xcc\x82"},
      {"e\xcc\x81\x1b[2J", "e\xcc\x81"},
      {"\xe6\x97\xa5", "\xe6\x97\xa5"},
  };
  // PrintToString escapes unprintable bytes, so a failing case does not send raw controls to the
  // terminal showing the log.
  for (const Case& c : cases) EXPECT_EQ(safeTerminalGlyph(c.glyph), c.written) << ::testing::PrintToString(c.glyph);
}

TEST(TerminalRender, CursorEquality) {
  const std::optional<TerminalCursor> none;
  const std::optional<TerminalCursor> at{TerminalCursor{1, 2, "block"}};
  EXPECT_TRUE(terminalCursorEqual(none, none));
  EXPECT_FALSE(terminalCursorEqual(none, at));
  EXPECT_FALSE(terminalCursorEqual(at, none));
  EXPECT_TRUE(terminalCursorEqual(at, TerminalCursor{1, 2, "block"}));
  EXPECT_FALSE(terminalCursorEqual(at, TerminalCursor{2, 2, "block"}));
  EXPECT_FALSE(terminalCursorEqual(at, TerminalCursor{1, 3, "block"}));
  EXPECT_FALSE(terminalCursorEqual(at, TerminalCursor{1, 2, "bar"}));
  EXPECT_EQ(renderNativeCursor(none), "\x1b[?25l");
  EXPECT_EQ(renderNativeCursor(TerminalCursor{0, 0, ""}), "\x1b[1;1H\x1b[1 q\x1b[?25h");
}

}  // namespace
}  // namespace tavrine::terminal
