// The interpreter as a child process: started without a shell in a process
// group of its own, its standard input and output pipes to us, its standard
// error the command's. Frames go down one pipe while event lines come up
// the other; writing watches both, so a child that writes while it is sent
// a large frame never deadlocks the two.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.h"
#include "tavrine/host/posix_io.h"

namespace tavrine::desktop {

// The longest event line: the largest text the machine holds, so a text
// area's whole content always fits one "value" event.
inline constexpr size_t kMaxNativeGUILine = 16 * 1024 * 1024;
// What may wait unread while a frame is being written.
inline constexpr size_t kMaxNativeGUIQueue = 4 * kMaxNativeGUILine;
// How long the interpreter may take to exit once its input is closed.
inline constexpr std::chrono::milliseconds kNativeGUIExitGrace{10'000};

class wishProcess {
 public:
  // `errorFd` below 0: the child writes to the command's standard error.
  static Result<wishProcess> start(const std::string& program, const std::string& scriptPath, int errorFd = -1);

  wishProcess(wishProcess&&) noexcept;
  wishProcess& operator=(wishProcess&&) = delete;
  wishProcess(const wishProcess&) = delete;
  ~wishProcess();

  pid_t pid() const { return pid_; }

  // All of `bytes`, reading what the child writes meanwhile into the queue
  // of lines. A child that has gone is a write error.
  Result<void> write(std::string_view bytes);
  // The next line without its line end (and a carriage return before it);
  // nothing at the end of the child's output, the last line even without
  // its line feed.
  Result<std::optional<std::string>> readLine();

  void closeInput() { input_.reset(); }
  // Closes the input and waits for the child: nothing for exit status 0,
  // else how it ended. A child that does not exit in time is killed.
  Result<void> finish(std::chrono::milliseconds grace = kNativeGUIExitGrace);
  // Kills the child's process group and reaps the child.
  void kill();
  // When the child has ended by itself (looked at without waiting): a line
  // naming the interpreter and its exit status or signal.
  std::optional<std::string> endedBy();
  // "the Tcl/Tk interpreter PROGRAM " and how a wait status ended it.
  std::string endingText(int status) const;

 private:
  wishProcess() = default;
  // Reads what is there (the output descriptor is non-blocking); false at
  // the end of output. An overlong line or queue is an error.
  Result<bool> readAvailable();
  Result<void> checkQueue();
  // The first whole line of the queue (at the end, also what is left).
  Result<std::optional<std::string>> takeLine(bool atEnd);
  bool reap(bool block);

  std::string program_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
  host::UniqueFd input_;   // the child's standard input
  host::UniqueFd output_;  // the child's standard output
  host::UniqueFd exitFd_;  // readable once the child has exited (when the kernel has pidfds)
  bool outputEnded_ = false;
  std::string queue_;      // bytes read; those from head_ on are not handed out yet
  size_t head_ = 0;
  size_t scanned_ = 0;     // queue_[head_, scanned_) holds no line feed
};

}  // namespace tavrine::desktop
