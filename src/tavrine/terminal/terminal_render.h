// What the terminal front end writes for a screen: escape sequences with
// 24-bit colours, cursor moves and the cells' characters. The first frame
// is written whole; later frames only as the runs of cells that changed,
// so a key that changes one line costs about one line of output. Every
// function here is pure: the caller keeps the frame last written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "screenmodel/terminal_screen.h"

namespace tavrine::terminal {

using screenmodel::TerminalCell;
using screenmodel::TerminalCursor;
using screenmodel::TerminalScreen;

// The text that turns the terminal from `previous` (null before the first
// frame) into `screen`: the full frame when there is no previous screen or
// its size differs, else the changed runs, possibly nothing at all.
std::string renderNativeTerminalDelta(const TerminalScreen* previous, const TerminalScreen& screen);
// The same, appended to `out` (which keeps its storage from frame to frame).
void appendNativeTerminalDelta(std::string& out, const TerminalScreen* previous, const TerminalScreen& screen);

// The delta from `previous` to `screen`, appended, after which `previous`
// holds the screen's cells and cursor: only the cells that changed are
// copied, so a key that changes one row costs one row here too.
void advanceNativeTerminal(std::string& out, TerminalScreen& previous, const TerminalScreen& screen);

// Every cell from the top-left corner, the colour reset, then the cursor.
std::string renderNativeTerminal(const TerminalScreen& screen);
void appendNativeTerminal(std::string& out, const TerminalScreen& screen);

// Hidden for none; else moved there and shown as a blinking block. The
// cursor's style only counts for equality.
std::string renderNativeCursor(const std::optional<TerminalCursor>& cursor);

bool terminalCursorEqual(const std::optional<TerminalCursor>& a, const std::optional<TerminalCursor>& b);

// The 24-bit colour sequence of the pair, or the reset when either text is
// not "#" and six hexadecimal digits.
std::string terminalColor(std::string_view foreground, std::string_view background);

struct TerminalRGB {
  int red = 0;
  int green = 0;
  int blue = 0;
  bool ok = false;  // the text was a colour
};
TerminalRGB parseTerminalColor(std::string_view text);

// What is written for a cell: its glyph's first character and the
// combining marks after it, or a blank when the glyph is empty, starts with
// an invalid byte, or is a control (C0, DEL or C1), so no cell can send the
// terminal a sequence. (A cell with the empty glyph, the second half of a
// wide character, is not written at all.)
std::string_view safeTerminalGlyph(std::string_view glyph);

}  // namespace tavrine::terminal
