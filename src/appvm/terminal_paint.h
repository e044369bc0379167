// Terminal screens from a terminal application's view value: a plain
// terminal of drawings painted here, a workspace laid out by the workspace
// renderer with the same painter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "appvm/terminal_screen.h"
#include "screenmodel/terminal_paint.h"
#include "support/error.h"
#include "value/terminal.h"
#include "value/value.h"

namespace tavrine::appvm {

class terminalLayoutArena;

struct plainTerminal {
  int64_t width = 0;
  int64_t height = 0;
  value::TerminalDrawings drawings;
};

using screenmodel::assignGlyph;
using screenmodel::resetTerminalScreen;
using screenmodel::terminalColor;

Result<plainTerminal> decodePlainTerminal(const value::Value& v);
// Empties the screen (zero size), keeping its storage.
void clearTerminalScreen(TerminalScreen& screen);
// Paints `drawings` of a terminal of the given size at the origin, clipped.
Result<void> paintPlainTerminal(TerminalScreen& screen, int64_t terminalWidth, int64_t terminalHeight,
                                const value::TerminalDrawings& drawings, int64_t originX, int64_t originY,
                                int64_t clipWidth, int64_t clipHeight, bool showCursor);
Result<void> renderPlainTerminalInto(const value::Value& v, TerminalScreen& screen);
// Paints a plain terminal or a workspace into `screen` (whose storage it
// reuses) and gives the pane focus after the render; on an error the
// screen is left empty. `arena` null: one is made for the render.
Result<std::string> renderTerminalInto(const value::Value& v, std::string_view focus, terminalLayoutArena* arena,
                                       TerminalScreen& screen);

}  // namespace tavrine::appvm
