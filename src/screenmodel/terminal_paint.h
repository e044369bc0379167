// Painting terminal screens: the nine drawing colours, blank screens, the
// cell text of a decoded character, and the boxes and split rectangles of
// workspace panes. The runtime and the checking session both paint with
// these, so a screen reads the same cell for cell in either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "screenmodel/terminal_screen.h"

namespace tavrine::screenmodel {

// "#rrggbb" of one of the nine colour names of drawings ("black", "white",
// "gray", "red", "green", "yellow", "blue", "magenta", "cyan"), names
// compared exactly.
std::optional<std::string_view> terminalColor(std::string_view name);

// A focused pane's border and title, and every other pane's.
inline constexpr std::string_view kFocusedPaneColor = "#55ffff";
inline constexpr std::string_view kPaneColor = "#a0a0a0";

// Width × height blank cells, no panes, no cursor, in the screen's storage.
void resetTerminalScreen(int64_t width, int64_t height, TerminalScreen& screen);

// The cell text of the character at `pos`, and where the next one starts:
// controls (C0, DEL, C1) and invalid bytes become U+FFFD, so no screen ever
// carries a console escape.
void assignGlyph(std::string& glyph, std::string_view text, size_t pos, size_t& next);

// Draws `text` on a row from column `x`, counting columns as a terminal
// does: a wide character (East Asian wide, emoji) takes its cell and the
// next, which is left with the empty glyph of a continuation; a combining
// mark joins the cell before it; what does not fit in the row is dropped,
// and a wide character that would be cut is drawn as a blank. A wide
// character partly overwritten leaves a blank in its other half. Every cell
// written gets `foreground`, and `background` when it is given.
void paintTerminalText(std::span<TerminalCell> row, int64_t x, std::string_view text, std::string_view foreground,
                       std::optional<std::string_view> background = std::nullopt);

// A pane's box: "-" rows, "|" columns, "+" corners, and the title from the
// third column of the top row, cut before the top-right corner; every cell
// written gets `color` as its foreground and keeps its background. The box
// must lie on the screen.
void drawTerminalBox(TerminalScreen& screen, int64_t x, int64_t y, int64_t width, int64_t height,
                     std::string_view title, std::string_view color);

struct Rectangle {
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;

  friend bool operator==(const Rectangle&, const Rectangle&) = default;
};

// The two surfaces of a split of `area` whose first part is `size` wide
// ("horizontal": side by side) or high (vertical: one above the other);
// nullopt when that leaves the second part fewer than three cells.
std::optional<std::pair<Rectangle, Rectangle>> splitRectangles(bool horizontal, int64_t size, const Rectangle& area);

}  // namespace tavrine::screenmodel
