// The terminal front end: a "tui" application on the terminal the command
// runs in. It draws the application's screen on the alternate screen and
// turns key presses and mouse clicks into the session's input, settling
// each command before it draws, until Ctrl+C or the end of input; then the
// terminal is given back as it was found.
#pragma once

#include <memory>

#include "appvm/session.h"
#include "bytecode/module.h"
#include "bytecode/vm/executor.h"
#include "support/error.h"

namespace tavrine::terminal {

// ESC "[?1049h" alternate screen, "[?25l" cursor hidden, "[?1000h" button
// presses and releases reported, "[?1006h" in the SGR form.
inline constexpr char kEnterSequence[] = "\x1b[?1049h\x1b[?25l\x1b[?1000h\x1b[?1006h";

// Starts the application (its init and start message run before the
// terminal changes), makes the terminal raw, runs the session and restores
// the terminal whatever the session's outcome.
Result<void> runNativeTUI(bytecode::Host* host, int input, int output, std::shared_ptr<const bytecode::Module> module);

// The session on an already raw terminal: enter sequence, first frame,
// then input after input, and the leave sequence on every way out.
Result<void> runTUISession(appvm::Session& session, int input, int output);

// Resumes while a command is pending; the settled snapshot must carry a
// terminal screen.
Result<appvm::Snapshot> settleTUI(appvm::Session& session, appvm::Snapshot snapshot);

}  // namespace tavrine::terminal
