/*
 * Turns screens into escape text. A full frame walks the cells row by row; a delta writes only the
 * runs that differ from the previous screen and falls back to a full frame when the shapes differ.
 * Both pass cells through a ColourState, which leaves out repeated colours, and both place the
 * cursor last, because drawing moves it. advanceNativeTerminal also brings the previous screen up
 * to date, ready for the next frame.
 */
#include "tavrine/terminal/terminal_render.h"

#include <charconv>

#include "support/unicode.h"
#include "support/utf8.h"

namespace tavrine::terminal {

namespace {

constexpr std::string_view kReset = "\x1b[0m";

void appendInt(std::string& out, int64_t n) {
  // The longest int64_t takes 20 characters, so to_chars can't run out of room and `ec` needs no
  // test.
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, end);
}

// ESC "[row;columnH", both counted from 1.
void appendMove(std::string& out, int64_t row, int64_t column) {
  out += "\x1b[";
  appendInt(out, row);
  out += ';';
  appendInt(out, column);
  out += 'H';
}

void appendCursor(std::string& out, const std::optional<TerminalCursor>& cursor) {
  if (!cursor) {
    out += "\x1b[?25l";
    return;
  }
  // Cells count from 0 and the terminal from 1: X 4, Y 2 becomes ESC "[3;5H".
  appendMove(out, cursor->Y + 1, cursor->X + 1);
  out += "\x1b[1 q\x1b[?25h";
}

void appendColor(std::string& out, std::string_view foreground, std::string_view background) {
  TerminalRGB fg = parseTerminalColor(foreground);
  TerminalRGB bg = parseTerminalColor(background);
  if (!fg.ok || !bg.ok) {
    out += kReset;
    return;
  }
  // "#ff8000" on "#000000" gives ESC "[38;2;255;128;0;48;2;0;0;0m", both colours in one sequence.
  out += "\x1b[38;2;";
  for (int c : {fg.red, fg.green, fg.blue}) {
    appendInt(out, c);
    out += ';';
  }
  out += "48;2;";
  appendInt(out, bg.red);
  out += ';';
  appendInt(out, bg.green);
  out += ';';
  appendInt(out, bg.blue);
  out += 'm';
}

// The colour pair last written within one frame; empty at every frame's
// start, so a frame never depends on what the one before left behind.
class ColourState {
 public:
  void write(std::string& out, const TerminalCell& cell) {
    // The second half of a wide character: the terminal moved past it when
    // it drew the first.
    if (cell.Glyph.empty()) return;
    // The texts are compared, not the parsed colours, so a pair that is no colour is remembered
    // too and its reset isn't repeated for every cell of a run.
    if (cell.Foreground != foreground_ || cell.Background != background_) {
      appendColor(out, cell.Foreground, cell.Background);
      foreground_ = cell.Foreground;
      background_ = cell.Background;
    }
    out += safeTerminalGlyph(cell.Glyph);
  }

 private:
  std::string foreground_;
  std::string background_;
};

}  // namespace

TerminalRGB parseTerminalColor(std::string_view text) {
  TerminalRGB rgb;
  if (text.size() != 7 || text[0] != '#') return rgb;
  unsigned channel[3];
  for (int i = 0; i < 3; ++i) {
    const char* pair = text.data() + 1 + 2 * i;
    auto [end, ec] = std::from_chars(pair, pair + 2, channel[i], 16);
    // from_chars stops at the first character that is no hexadecimal digit: "1g" succeeds after
    // one character, and the test of `end` is what refuses it.
    if (ec != std::errc() || end != pair + 2) return rgb;
  }
  rgb.red = static_cast<int>(channel[0]);
  rgb.green = static_cast<int>(channel[1]);
  rgb.blue = static_cast<int>(channel[2]);
  rgb.ok = true;
  return rgb;
}

std::string terminalColor(std::string_view foreground, std::string_view background) {
  std::string out;
  appendColor(out, foreground, background);
  return out;
}

namespace {

// C0, DEL and C1: a cell is never a way to send the terminal a control
// (U+009B is a CSI to terminals that take 8-bit controls).
bool isControl(char32_t r) { return r < 0x20 || (r >= 0x7F && r <= 0x9F); }

}  // namespace

// The result is a view into `glyph` or of a static blank, so it must not outlive the caller's
// text.
std::string_view safeTerminalGlyph(std::string_view glyph) {
  static constexpr std::string_view kBlank = " ";
  if (glyph.empty()) return kBlank;
  const utf8::Decoded d = utf8::decode(glyph, 0);
  if (!d.valid || isControl(d.rune)) return kBlank;
  // The combining marks that follow belong to the character's cell.
  size_t end = d.length;
  while (end < glyph.size()) {
    const utf8::Decoded m = utf8::decode(glyph, end);
    // "e" followed by U+0301 is kept as three bytes. In "ab" the "b" has a width of its own and is
    // cut off, as it would push the rest of the row out of its columns.
    if (!m.valid || isControl(m.rune) || unicode::columnWidth(m.rune) != 0) break;
    end += m.length;
  }
  return glyph.substr(0, end);
}

bool terminalCursorEqual(const std::optional<TerminalCursor>& a, const std::optional<TerminalCursor>& b) {
  if (!a || !b) return !a && !b;
  return a->X == b->X && a->Y == b->Y && a->Style == b->Style;
}

std::string renderNativeCursor(const std::optional<TerminalCursor>& cursor) {
  std::string out;
  appendCursor(out, cursor);
  return out;
}

void appendNativeTerminal(std::string& out, const TerminalScreen& screen) {
  out += "\x1b[H";
  ColourState colours;
  // A negative width counts as 0 instead of turning into a huge size_t.
  const size_t width = screen.Width > 0 ? static_cast<size_t>(screen.Width) : 0;
  for (int64_t y = 0; y < screen.Height; ++y) {
    // Each row gets its own move, so no newline is needed and a row with too few cells doesn't
    // shift the next.
    appendMove(out, y + 1, 1);
    const size_t row = static_cast<size_t>(y) * width;
    for (size_t x = 0; x < width && row + x < screen.Cells.size(); ++x) colours.write(out, screen.Cells[row + x]);
  }
  // The next frame's ColourState starts empty and writes no colours for a leading cell whose
  // colour texts are empty, so the defaults must be in force by then.
  out += kReset;
  appendCursor(out, screen.Cursor);
}

std::string renderNativeTerminal(const TerminalScreen& screen) {
  std::string out;
  appendNativeTerminal(out, screen);
  return out;
}

namespace {

bool sameShape(const TerminalScreen& a, const TerminalScreen& b) {
  // The cell counts must match too, because appendChangedRuns uses the same index in both lists.
  return a.Width == b.Width && a.Height == b.Height && a.Cells.size() == b.Cells.size();
}

// The changed runs of a screen of the previous one's shape; each changed
// cell is handed to `changed` once it is written.
template <class Changed>
void appendChangedRuns(std::string& out, const TerminalScreen& previous, const TerminalScreen& screen,
                       Changed&& changed) {
  ColourState colours;
  bool any = false;
  const size_t width = screen.Width > 0 ? static_cast<size_t>(screen.Width) : 0;
  const size_t cells = screen.Cells.size();
  for (int64_t y = 0; y < screen.Height; ++y) {
    const size_t row = static_cast<size_t>(y) * width;
    size_t x = 0;
    while (x < width && row + x < cells) {
      if (screen.Cells[row + x] == previous.Cells[row + x]) {
        ++x;
        continue;
      }
      // When "hello" becomes "heLLo" in row 1, the move is ESC "[2;3H" and only "LL" is drawn.
      appendMove(out, y + 1, static_cast<int64_t>(x) + 1);
      while (x < width && row + x < cells && !(screen.Cells[row + x] == previous.Cells[row + x])) {
        colours.write(out, screen.Cells[row + x]);
        changed(row + x);
        ++x;
      }
      any = true;
    }
  }
  if (any) out += kReset;
  // Drawing a run moves the cursor, so it is placed again even if its own position is unchanged.
  if (any || !terminalCursorEqual(previous.Cursor, screen.Cursor)) appendCursor(out, screen.Cursor);
}

}  // namespace

void appendNativeTerminalDelta(std::string& out, const TerminalScreen* previous, const TerminalScreen& screen) {
  if (!previous || !sameShape(*previous, screen)) {
    appendNativeTerminal(out, screen);
    return;
  }
  appendChangedRuns(out, *previous, screen, [](size_t) {});
}

void advanceNativeTerminal(std::string& out, TerminalScreen& previous, const TerminalScreen& screen) {
  if (!sameShape(previous, screen)) {
    appendNativeTerminal(out, screen);
    previous.Width = screen.Width;
    previous.Height = screen.Height;
    previous.Cells = screen.Cells;
    previous.Cursor = screen.Cursor;
    return;
  }
  // Each cell is copied only after it was compared and written, so updating `previous` in place
  // doesn't disturb later comparisons. The cursor follows after the call, which still compares the
  // old one.
  appendChangedRuns(out, previous, screen, [&](size_t i) { previous.Cells[i] = screen.Cells[i]; });
  previous.Cursor = screen.Cursor;
}

std::string renderNativeTerminalDelta(const TerminalScreen* previous, const TerminalScreen& screen) {
  std::string out;
  appendNativeTerminalDelta(out, previous, screen);
  return out;
}

}  // namespace tavrine::terminal
