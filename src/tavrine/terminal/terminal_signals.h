// A process that is ended by a signal while it owns the terminal must give
// the terminal back first: leave the alternate screen, show the cursor,
// stop mouse reports and restore the saved modes, then end as the signal
// would have ended it. A resize is noted so that the front end can draw
// the whole screen again.
#pragma once

#include <termios.h>

namespace tavrine::terminal {

// From the moment the modes are changed until they are put back.
void armTerminalRestore(int input, const termios& savedInput, int output, const termios& savedOutput);
void disarmTerminalRestore();

// Whether the handler also writes the leave sequence (the enter sequence
// has been written).
void noteAlternateScreen(bool entered);

// The leave sequence, as the front end writes it on its way out: SGR mouse
// reports off, button reports off, cursor shown, colours reset, main screen.
inline constexpr char kLeaveSequence[] = "\x1b[?1006l\x1b[?1000l\x1b[?25h\x1b[0m\x1b[?1049l";

// A descriptor that turns readable when the terminal was resized while
// armed (-1 when not armed); the test that takes the note (no system
// call); and the read that makes the descriptor quiet again.
int resizeNotifier();
bool takeResize();
void drainResizeNotifier();

}  // namespace tavrine::terminal
