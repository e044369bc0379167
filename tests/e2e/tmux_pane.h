// A private tmux server with one pane of a fixed size, for driving the
// command on a real terminal: keys go in as exact bytes, and the screen,
// its colours and the terminal's modes are read back.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "e2e/scratch_directory.h"

namespace tavrine::testing {

// Whether tmux is on the search path; tests skip without it.
bool tmuxAvailable();

class TmuxPane {
 public:
  // Runs `shellCommand` with /bin/sh in a new detached session of
  // width × height cells, in the scratch directory.
  TmuxPane(const ScratchDirectory& dir, const std::string& shellCommand, int width = 80, int height = 24);
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  bool started() const { return started_; }
  // Bytes as the terminal would send them for keys (send-keys -H).
  void sendBytes(const std::string& bytes);
  // Typed text, each character a key (send-keys -l).
  void type(const std::string& text);
  // The visible lines, with -e their colours as escape sequences.
  std::string capture(bool colours = false);
  // A format of tmux's, such as "#{alternate_on}", for the pane.
  std::string display(const std::string& format);
  void resize(int width, int height);
  // The command that the pane's shell runs now, if any.
  int foregroundChild();

  // Waits until `done` holds for the captured screen; false on time-out.
  bool waitForScreen(const std::function<bool(const std::string&)>& done, bool colours = false,
                     std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  std::string tmux(std::vector<std::string> args);

  std::string socket_;
  bool started_ = false;
};

// Waits until the file exists and is not empty; its text, or "" on time-out.
std::string waitForFile(const std::string& path, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace tavrine::testing
