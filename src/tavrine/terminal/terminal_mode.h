// The terminal's modes while an application owns it. On Linux "raw" is
// termios: no line editing, no echo, no signals from keys (Ctrl+C arrives
// as character 3), no flow control and no carriage-return translation on
// input, while output processing stays on. The saved modes are put back by
// the restore operation, and by a signal handler when the process is
// ended by a signal first.
#pragma once

#include <termios.h>

#include "support/error.h"

namespace tavrine::terminal {

// Both descriptors are terminals. A character device is not enough:
// /dev/null is one too, and must never be drawn on.
bool isInteractiveTerminal(int input, int output);

// Puts the saved modes back once (also when dropped without `restore`).
class TerminalRestore {
 public:
  TerminalRestore(int input, const termios& savedInput, int output, const termios& savedOutput);
  ~TerminalRestore() { restore(); }
  TerminalRestore(TerminalRestore&& other) noexcept;
  TerminalRestore& operator=(TerminalRestore&&) = delete;
  TerminalRestore(const TerminalRestore&) = delete;
  TerminalRestore& operator=(const TerminalRestore&) = delete;

  // The input mode, then the output mode; failures are not reported.
  void restore();

 private:
  int input_;
  int output_;
  termios savedInput_;
  termios savedOutput_;
  bool active_;
};

// Raw input and processed output, with the restore operation armed; the
// errors say which mode could not be read or set.
Result<TerminalRestore> makeTerminalRaw(int input, int output);

}  // namespace tavrine::terminal
