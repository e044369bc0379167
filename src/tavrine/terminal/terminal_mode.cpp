/*
 * Switches a terminal to raw input and later puts its saved modes back. makeTerminalRaw saves both
 * modes, arms the restore for signals, changes the input and then the output, and hands the saved
 * modes to a TerminalRestore, which puts them back once. When a step fails after arming, it
 * disarms again before returning the error.
 */
#include "tavrine/terminal/terminal_mode.h"

#include <unistd.h>

#include <cerrno>

#include "tavrine/terminal/terminal_io.h"
#include "tavrine/terminal/terminal_signals.h"

namespace tavrine::terminal {

namespace {

// Reads errno itself, so it must run before another system call can overwrite the value.
Error modeError(const char* what) { return streamError(what, errno); }

}  // namespace

bool isInteractiveTerminal(int input, int output) { return ::isatty(input) == 1 && ::isatty(output) == 1; }

TerminalRestore::TerminalRestore(int input, const termios& savedInput, int output, const termios& savedOutput)
    : input_(input), output_(output), savedInput_(savedInput), savedOutput_(savedOutput), active_(true) {}

TerminalRestore::TerminalRestore(TerminalRestore&& other) noexcept
    : input_(other.input_),
      output_(other.output_),
      savedInput_(other.savedInput_),
      savedOutput_(other.savedOutput_),
      active_(other.active_) {
  // The emptied object must not restore: the temporary that makeTerminalRaw returns from would
  // otherwise end raw mode as it is destroyed.
  other.active_ = false;
}

void TerminalRestore::restore() {
  if (!active_) return;
  active_ = false;
  ::tcsetattr(input_, TCSANOW, &savedInput_);
  ::tcsetattr(output_, TCSANOW, &savedOutput_);
  // Disarmed last, so a signal during the two calls above still finds the saved modes.
  disarmTerminalRestore();
}

Result<TerminalRestore> makeTerminalRaw(int input, int output) {
  termios savedInput{}, savedOutput{};
  if (::tcgetattr(input, &savedInput) != 0) return std::unexpected(modeError("read console input mode"));
  if (::tcgetattr(output, &savedOutput) != 0) return std::unexpected(modeError("read console output mode"));

  // From here a signal must find the saved modes.
  armTerminalRestore(input, savedInput, output, savedOutput);
  termios raw = savedInput;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
  // A read waits for at least one byte; InputReader takes a read of 0 bytes as the end of input.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(input, TCSANOW, &raw) != 0) {
    Error e = modeError("set console input mode");
    disarmTerminalRestore();
    return std::unexpected(e);
  }
  // Input and output are usually one terminal: the output's mode is read
  // again so that setting it keeps the input's new mode.
  termios processed{};
  bool read = ::tcgetattr(output, &processed) == 0;
  if (read) {
    processed.c_oflag |= OPOST;
    read = ::tcsetattr(output, TCSANOW, &processed) == 0;
  }
  if (!read) {
    Error e = modeError("set console output mode");
    ::tcsetattr(input, TCSANOW, &savedInput);
    disarmTerminalRestore();
    return std::unexpected(e);
  }
  return TerminalRestore(input, savedInput, output, savedOutput);
}

}  // namespace tavrine::terminal
