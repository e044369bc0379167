/*
 * Paints text and boxes into a grid of terminal cells stored row by row. A wide character takes
 * two cells, the second with an empty glyph that marks it as a continuation, and paintTerminalText
 * blanks the remaining half when it overwrites one of the two. assignGlyph cuts single characters
 * out of a text for both the text painter and box titles. splitRectangles only computes areas and
 * touches no cells.
 */
#include "screenmodel/terminal_paint.h"

#include <algorithm>
#include <array>

#include "support/unicode.h"
#include "support/utf8.h"

namespace tavrine::screenmodel {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kColors{{
    {"black", "#000000"},
    {"red", "#ff5555"},
    {"green", "#55ff55"},
    {"yellow", "#ffff55"},
    {"blue", "#5555ff"},
    {"magenta", "#ff55ff"},
    {"cyan", "#55ffff"},
    {"white", "#ffffff"},
    {"gray", "#a0a0a0"},
}};

constexpr std::string_view kReplacementUTF8 = "\xEF\xBF\xBD";

}  // namespace

// Names match exactly, so "Red" or a hex text such as "#ff5555" gives nullopt.
std::optional<std::string_view> terminalColor(std::string_view name) {
  for (const auto& [n, hex] : kColors)
    if (n == name) return hex;
  return std::nullopt;
}

void resetTerminalScreen(int64_t width, int64_t height, TerminalScreen& screen) {
  size_t n = static_cast<size_t>(width * height);
  // Cells kept by the resize still hold their old content, so the code below overwrites all n of
  // them.
  screen.Cells.resize(n);
  if (n > 0) {
    TerminalCell& first = screen.Cells[0];
    first.Glyph.assign(" ");
    first.Foreground.assign("#ffffff");
    first.Background.assign("#000000");
    // Double the blank prefix until it covers the screen.
    for (size_t filled = 1; filled < n;) {
      // For n = 10, `filled` goes 1, 2, 4, 8, 10. The minimum cuts the last step to 2, and as a
      // step is at most `filled`, source and target do not overlap.
      size_t step = std::min(filled, n - filled);
      std::copy(screen.Cells.begin(), screen.Cells.begin() + step, screen.Cells.begin() + filled);
      filled += step;
    }
  }
  screen.Width = width;
  screen.Height = height;
  screen.Panes.clear();
  screen.Cursor.reset();
}

// `pos` must lie inside the text. It is taken by value, so a caller may pass the same variable as
// `next`, as drawTerminalBox does.
void assignGlyph(std::string& glyph, std::string_view text, size_t pos, size_t& next) {
  unsigned char c = static_cast<unsigned char>(text[pos]);
  // Printable ASCII needs no decoding. 0x7F is left out because it is a control character and is
  // replaced below.
  if (c >= 0x20 && c < 0x7F) {
    next = pos + 1;
    glyph.assign(1, static_cast<char>(c));
    return;
  }
  utf8::Decoded d = utf8::decode(text, pos);
  next = pos + d.length;
  char32_t r = d.rune;
  // Malformed input and control characters, such as tab, newline and escape, become U+FFFD, so a
  // cell does not receive them.
  if (!d.valid || r < 0x20 || (r >= 0x7F && r <= 0x9F)) glyph.assign(kReplacementUTF8);
  else glyph.assign(text.substr(pos, d.length));
}

namespace {

// The most a cell's glyph grows by combining marks: a run of marks more
// than this is dropped, so no text can make a cell large.
constexpr size_t kMaxGlyphBytes = 32;

bool isContinuation(const TerminalCell& cell) { return cell.Glyph.empty(); }

}  // namespace

// Paints from column x until the text or the row ends; a start outside the row paints nothing.
// Without a background, each cell keeps the one it has.
void paintTerminalText(std::span<TerminalCell> row, int64_t x, std::string_view text, std::string_view foreground,
                       std::optional<std::string_view> background) {
  const int64_t width = static_cast<int64_t>(row.size());
  auto paint = [&](int64_t column, std::string_view glyph) {
    TerminalCell& cell = row[static_cast<size_t>(column)];
    cell.Glyph.assign(glyph);
    cell.Foreground.assign(foreground);
    if (background) cell.Background.assign(*background);
  };
  // Before cells [column, column + n) are written: the halves of wide
  // characters reaching into them from either side become blanks.
  auto clearAround = [&](int64_t column, int64_t n) {
    // If a wide character holds cells 4 and 5, writing at 5 blanks cell 4. Only the glyph changes,
    // not the colours.
    if (column > 0 && isContinuation(row[static_cast<size_t>(column)])) row[static_cast<size_t>(column - 1)].Glyph.assign(" ");
    const int64_t after = column + n;
    // In the same pair, writing one cell at 4 blanks cell 5, which would otherwise continue a
    // character that is gone.
    if (after < width && isContinuation(row[static_cast<size_t>(after)])) row[static_cast<size_t>(after)].Glyph.assign(" ");
  };
  std::string glyph;
  int64_t column = x;
  int64_t last = -1;  // the cell the last character of this text went to
  size_t pos = 0;
  while (pos < text.size() && column >= 0 && column < width) {
    size_t next = pos;
    assignGlyph(glyph, text, pos, next);
    // The width is measured on the glyph to be painted, not on the source text, which may have
    // been replaced.
    const utf8::Decoded d = utf8::decode(glyph, 0);
    const int columns = d.valid ? unicode::columnWidth(d.rune) : 1;
    pos = next;
    if (columns == 0) {
      // A zero-width character joins the last painted cell, which for a wide character is its left
      // half. With nothing painted yet there is no base to join, and it is dropped.
      if (last >= 0) {
        std::string& joined = row[static_cast<size_t>(last)].Glyph;
        if (joined.size() + glyph.size() <= kMaxGlyphBytes) joined += glyph;
      }
      continue;
    }
    // In a row of 10, a wide character at column 9 has no room for its second half, so a blank is
    // painted and the text ends there.
    if (columns == 2 && column + 1 >= width) {
      clearAround(column, 1);
      paint(column, " ");
      return;
    }
    // This must come before painting: it finds split pairs by their empty glyphs, which paint
    // would overwrite.
    clearAround(column, columns);
    paint(column, glyph);
    if (columns == 2) paint(column + 1, "");
    last = column;
    column += columns;
  }
}

// Nothing is clipped here, so the caller must give a box that lies wholly on the screen, at least
// one cell wide and high. Backgrounds are left as they are.
void drawTerminalBox(TerminalScreen& screen, int64_t x, int64_t y, int64_t width, int64_t height,
                     std::string_view title, std::string_view color) {
  auto put = [&](int64_t cx, int64_t cy, std::string_view glyph) {
    TerminalCell& cell = screen.Cells[static_cast<size_t>(cy * screen.Width + cx)];
    cell.Glyph.assign(glyph);
    cell.Foreground.assign(color);
  };
  for (int64_t cx = x; cx < x + width; ++cx) {
    put(cx, y, "-");
    put(cx, y + height - 1, "-");
  }
  for (int64_t cy = y; cy < y + height; ++cy) {
    put(x, cy, "|");
    put(x + width - 1, cy, "|");
  }
  // The corners come after the edges because both loops write to the corner cells.
  put(x, y, "+");
  put(x + width - 1, y, "+");
  put(x, y + height - 1, "+");
  put(x + width - 1, y + height - 1, "+");
  size_t pos = 0;
  // The title starts two cells in and stops before the right corner: with x = 0 and width = 10 it
  // can use columns 2 to 8. A longer title is cut off.
  for (int64_t cx = x + 2; pos < title.size() && cx < x + width - 1; ++cx) {
    TerminalCell& cell = screen.Cells[static_cast<size_t>(y * screen.Width + cx)];
    assignGlyph(cell.Glyph, title, pos, pos);
    cell.Foreground.assign(color);
  }
}

// Cuts the area into two parts that cover it exactly, side by side if `horizontal`, otherwise one
// above the other. The second part keeps at least 3 cells: for a width of 20, size 17 leaves 3 and
// size 18 gives nullopt. The size itself has no lower bound here.
std::optional<std::pair<Rectangle, Rectangle>> splitRectangles(bool horizontal, int64_t size, const Rectangle& area) {
  if (horizontal) {
    if (size >= area.width - 2) return std::nullopt;
    return std::pair{Rectangle{area.x, area.y, size, area.height},
                     Rectangle{area.x + size, area.y, area.width - size, area.height}};
  }
  if (size >= area.height - 2) return std::nullopt;
  return std::pair{Rectangle{area.x, area.y, area.width, size},
                   Rectangle{area.x, area.y + size, area.width, area.height - size}};
}

}  // namespace tavrine::screenmodel
