// The real interpreter (Debian's wish) on the window's script, drawing on
// an Xvfb display that the test program starts once. Tests send it frame
// scripts as the front end does, and probes: frames whose Tcl prints one
// answer line, so that what a test reads reflects every earlier frame.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrine/desktop/wish_process.h"

namespace tavrine::desktop::testing {

// Why the live tests cannot run here (no wish, no Xvfb, no display), or
// nothing when they can.
std::optional<std::string> liveWishUnavailable();

class LiveWish {
 public:
  // Starts wish on the embedded script; null with the reason in `why`.
  static std::unique_ptr<LiveWish> start(std::string& why);
  ~LiveWish();

  // One frame script, sent as one Base64 line.
  void send(std::string_view script);
  // Evaluates `tcl` after every frame sent so far and gives back its
  // result; the event lines the window wrote meanwhile are kept in order.
  std::string probe(std::string_view tcl);
  // Reads until the script writes `line` (keeping event lines met before).
  void waitFor(std::string_view line);
  // The event lines written so far, taken.
  std::vector<std::string> takeEvents();
  // What the script wrote on standard error so far.
  std::string errors();
  // Closes the script's input and waits for it: the outcome of the wait.
  Result<void> finish();

 private:
  LiveWish() = default;
  std::optional<wishProcess> wish_;
  std::string scriptPath_;
  host::UniqueFd errors_;  // reading end of the script's standard error
  std::vector<std::string> events_;
};

}  // namespace tavrine::desktop::testing
