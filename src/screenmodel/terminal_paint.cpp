#include "screenmodel/terminal_paint.h"

#include <algorithm>
#include <array>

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

std::optional<std::string_view> terminalColor(std::string_view name) {
  for (const auto& [n, hex] : kColors)
    if (n == name) return hex;
  return std::nullopt;
}

void resetTerminalScreen(int64_t width, int64_t height, TerminalScreen& screen) {
  size_t n = static_cast<size_t>(width * height);
  screen.Cells.resize(n);
  if (n > 0) {
    TerminalCell& first = screen.Cells[0];
    first.Glyph.assign(" ");
    first.Foreground.assign("#ffffff");
    first.Background.assign("#000000");
    // Double the blank prefix until it covers the screen.
    for (size_t filled = 1; filled < n;) {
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

void assignGlyph(std::string& glyph, std::string_view text, size_t pos, size_t& next) {
  unsigned char c = static_cast<unsigned char>(text[pos]);
  if (c >= 0x20 && c < 0x7F) {
    next = pos + 1;
    glyph.assign(1, static_cast<char>(c));
    return;
  }
  utf8::Decoded d = utf8::decode(text, pos);
  next = pos + d.length;
  char32_t r = d.rune;
  if (!d.valid || r < 0x20 || (r >= 0x7F && r <= 0x9F)) glyph.assign(kReplacementUTF8);
  else glyph.assign(text.substr(pos, d.length));
}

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
  put(x, y, "+");
  put(x + width - 1, y, "+");
  put(x, y + height - 1, "+");
  put(x + width - 1, y + height - 1, "+");
  size_t pos = 0;
  for (int64_t cx = x + 2; pos < title.size() && cx < x + width - 1; ++cx) {
    TerminalCell& cell = screen.Cells[static_cast<size_t>(y * screen.Width + cx)];
    assignGlyph(cell.Glyph, title, pos, pos);
    cell.Foreground.assign(color);
  }
}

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
