// A terminal application's screen: a grid of character cells, the panes of
// a workspace placed on it and an optional cursor. The application runtime
// paints it from compiled views and the checking session from evaluated
// forms; both write the same JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/json_writer.h"

namespace tavrine::screenmodel {

// A blank cell is " ", "#ffffff" on "#000000".
struct TerminalCell {
  std::string Glyph = " ";  // one character as UTF-8
  std::string Foreground = "#ffffff";
  std::string Background = "#000000";

  friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

// A pane's outer box on the screen, border included.
struct TerminalPane {
  std::string ID;
  int64_t X = 0;
  int64_t Y = 0;
  int64_t Width = 0;
  int64_t Height = 0;
  bool Focused = false;

  friend bool operator==(const TerminalPane&, const TerminalPane&) = default;
};

struct TerminalCursor {
  int64_t X = 0;
  int64_t Y = 0;
  std::string Style;

  friend bool operator==(const TerminalCursor&, const TerminalCursor&) = default;
};

struct TerminalScreen {
  int64_t Width = 0;
  int64_t Height = 0;
  std::vector<TerminalCell> Cells;  // Width × Height, row by row
  std::vector<TerminalPane> Panes;  // empty for a plain terminal
  std::optional<TerminalCursor> Cursor;
};

// "width", "height", "cells", then "panes" and "cursor" when present.
void writeTerminalJson(json::Writer& w, const TerminalScreen& screen);

}  // namespace tavrine::screenmodel
