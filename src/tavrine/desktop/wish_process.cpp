/*
 * Runs the interpreter as a child on two pipes: frames go to its standard input, and event lines
 * from its standard output gather in one queue. Both of our ends are non-blocking, so write and
 * readLine wait in poll and refill the queue through readAvailable, while takeLine cuts lines from
 * it. Waiting for the pid happens in reap alone, which records the ending in exited_ and status_
 * for finish, kill and endedBy.
 */
#include "tavrine/desktop/wish_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>  // sigdescr_np
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "tavrine/host/child_process.h"
#include "tavrine/host/spawn_setup.h"

extern char** environ;

namespace tavrine::desktop {

namespace {

Error systemError(std::string_view operation, int error) {
  std::string m(operation);
  m += ": ";
  m += host::errnoText(error);
  return Error(std::move(m));
}

// poll() that retries after an interruption.
int pollRetrying(pollfd* fds, nfds_t count, int timeout) {
  for (;;) {
    int ready = ::poll(fds, count, timeout);
    if (ready >= 0 || errno != EINTR) return ready;
  }
}

}  // namespace

Result<wishProcess> wishProcess::start(const std::string& program, const std::string& scriptPath, int errorFd) {
  int in[2], out[2];
  // Close-on-exec keeps the pipe ends out of other programs started meanwhile; the dup2 actions
  // below give the child copies without that flag.
  if (::pipe2(in, O_CLOEXEC) != 0) return std::unexpected(systemError("pipe", errno));
  host::UniqueFd inRead(in[0]), inWrite(in[1]);
  if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(systemError("pipe", errno));
  host::UniqueFd outRead(out[0]), outWrite(out[1]);

  host::SpawnSetup setup;
  posix_spawn_file_actions_adddup2(&setup.actions, inRead.get(), 0);
  posix_spawn_file_actions_adddup2(&setup.actions, outWrite.get(), 1);
  if (errorFd >= 0) posix_spawn_file_actions_adddup2(&setup.actions, errorFd, 2);
  // File actions run in the order they were added, so this has to follow the dup2 calls: it closes
  // the originals and leaves the child descriptors 0 to 2.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  setup.startInOwnGroupWithDefaultSignals();

  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(scriptPath.c_str()), nullptr};
  pid_t pid = -1;
  int spawned = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (spawned != 0) return std::unexpected(wrap("start native gui", host::platformError("fork/exec", program, spawned)));

  wishProcess child;
  child.program_ = program;
  child.pid_ = pid;
  child.input_ = std::move(inWrite);
  child.output_ = std::move(outRead);
  // Where the kernel has no pidfds the call gives -1, and finish then looks for the exit at short
  // intervals.
  child.exitFd_ = host::UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  ::fcntl(child.input_.get(), F_SETFL, O_NONBLOCK);
  ::fcntl(child.output_.get(), F_SETFL, O_NONBLOCK);
  // The child's ends, inRead and outWrite, are closed on return. If we still held outWrite,
  // reading would never reach the end of the output.
  return child;
}

// The source's pid becomes -1, so its destructor does not kill the child that now belongs to the
// new object.
wishProcess::wishProcess(wishProcess&& o) noexcept
    : program_(std::move(o.program_)),
      pid_(std::exchange(o.pid_, -1)),
      exited_(o.exited_),
      status_(o.status_),
      input_(std::move(o.input_)),
      output_(std::move(o.output_)),
      exitFd_(std::move(o.exitFd_)),
      outputEnded_(o.outputEnded_),
      queue_(std::move(o.queue_)),
      head_(o.head_),
      scanned_(o.scanned_) {}

// Dropping the object before finish still leaves neither a running child nor a zombie, because
// kill also reaps.
wishProcess::~wishProcess() {
  closeInput();
  if (pid_ > 0 && !exited_) kill();
}

Result<void> wishProcess::write(std::string_view bytes) {
  while (!bytes.empty()) {
    if (!input_) return fail("write native gui frame: the interpreter's input is closed");
    ssize_t n = ::write(input_.get(), bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return std::unexpected(systemError("write native gui frame", errno));
    // The pipe is full: wait for room, and take what the child writes
    // meanwhile, since it may be waiting for us to read before it reads.
    pollfd fds[2] = {{input_.get(), POLLOUT, 0}, {output_ ? output_.get() : -1, POLLIN, 0}};
    // poll skips a negative descriptor, so after the output has ended this waits for the input
    // pipe alone.
    if (pollRetrying(fds, 2, -1) < 0) return std::unexpected(systemError("poll native gui", errno));
    // A hang-up counts too: readAvailable then meets the end of the output and resets output_,
    // which keeps the next poll from returning at once for it.
    if (fds[1].revents) {
      if (auto more = readAvailable(); !more) return std::unexpected(more.error());
    }
  }
  return {};
}

// Reads until the pipe is empty (true) or ended (false), checking the limits after each piece so
// that the queue cannot grow unbounded within one call.
Result<bool> wishProcess::readAvailable() {
  char buffer[65536];
  for (;;) {
    if (!output_) return false;
    ssize_t n = ::read(output_.get(), buffer, sizeof buffer);
    if (n > 0) {
      queue_.append(buffer, static_cast<size_t>(n));
      if (auto fits = checkQueue(); !fits) return std::unexpected(fits.error());
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    if (n < 0) return std::unexpected(systemError("read native gui events", errno));
    outputEnded_ = true;
    output_.reset();
    return false;
  }
}

Result<void> wishProcess::checkQueue() {
  if (queue_.size() - head_ > kMaxNativeGUIQueue)
    return fail("native gui sent more than " + std::to_string(kMaxNativeGUIQueue) + " bytes of unread events");
  // With a line feed waiting, only the queue limit applies here; takeLine checks the length of the
  // line itself. Starting at scanned_ avoids searching a long partial line again for each piece.
  if (queue_.find('\n', scanned_) != std::string::npos) return {};
  scanned_ = queue_.size();
  // The line being received: a line feed may still end it, and a carriage
  // return before that is not part of it.
  if (queue_.size() - head_ > kMaxNativeGUILine + 1)
    return fail("native gui event line exceeds " + std::to_string(kMaxNativeGUILine) + " bytes");
  return {};
}

Result<std::optional<std::string>> wishProcess::takeLine(bool atEnd) {
  size_t end = queue_.find('\n', scanned_);
  if (end == std::string::npos) {
    scanned_ = queue_.size();
    if (!atEnd || head_ == queue_.size()) return std::optional<std::string>();
    // At the end of the output the remaining bytes form the last line, with end standing where its
    // line feed would have been.
    end = queue_.size();
  }
  size_t length = end - head_;
  // The carriage return goes only when a line feed follows it: "ab\r\n" has end 3 and length 2,
  // while a final "ab\r" has end equal to the queue's size and keeps all three bytes.
  if (length > 0 && queue_[end - 1] == '\r' && end < queue_.size()) --length;
  if (length > kMaxNativeGUILine)
    return fail("native gui event line exceeds " + std::to_string(kMaxNativeGUILine) + " bytes");
  std::string line = queue_.substr(head_, length);
  // Without a line feed, end + 1 would lie past the queue, hence the minimum.
  head_ = std::min(end + 1, queue_.size());
  scanned_ = head_;
  // Drop what was handed out once it is most of the buffer.
  if (head_ > 65536 && head_ * 2 > queue_.size()) {
    // With head_ at 70,000 of 100,000 bytes, the remaining 30,000 move to the front. Fewer bytes
    // are moved than were handed out, so the copying stays proportional to the traffic.
    queue_.erase(0, head_);
    scanned_ -= head_;
    head_ = 0;
  }
  return std::optional<std::string>(std::move(line));
}

// Lines already queued are handed out before any waiting, including those that write collected
// while it sent a frame.
Result<std::optional<std::string>> wishProcess::readLine() {
  for (;;) {
    auto line = takeLine(false);
    if (!line || *line) return line;
    // Has to come before the poll, since output_ is already reset once the output has ended.
    if (outputEnded_) return takeLine(true);
    pollfd fd{output_.get(), POLLIN, 0};
    if (pollRetrying(&fd, 1, -1) < 0) return std::unexpected(systemError("poll native gui", errno));
    if (auto more = readAvailable(); !more) return std::unexpected(more.error());
  }
}

// True means there is nothing left to wait for; false comes only from a non-blocking look at a
// child that still runs.
bool wishProcess::reap(bool block) {
  if (exited_ || pid_ <= 0) return true;
  for (;;) {
    pid_t r = ::waitpid(pid_, &status_, block ? 0 : WNOHANG);
    if (r == pid_) {
      exited_ = true;
      return true;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      // Not our child any more (reaped elsewhere): nothing left to wait for.
      exited_ = true;
      // The real status is unknown here, and 0 lets finish return success.
      status_ = 0;
      return true;
    }
    return false;
  }
}

Result<void> wishProcess::finish(std::chrono::milliseconds grace) {
  closeInput();
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (!reap(false)) {
    // Rounded up, so that a remainder of 0.4 ms counts as 1 and does not end the grace period
    // early.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      kill();
      return fail("native gui did not exit after its input was closed");
    }
    // Whatever the child still writes is read and dropped, so that a full
    // pipe cannot keep it from exiting.
    pollfd fds[2] = {{exitFd_ ? exitFd_.get() : -1, POLLIN, 0}, {output_ ? output_.get() : -1, POLLIN, 0}};
    // With a pidfd the exit itself wakes the poll, so it may sleep for all the time left;
    // otherwise it wakes at least every 10 ms to try reap again.
    const int timeout = exitFd_ ? static_cast<int>(left) : static_cast<int>(std::min<long long>(left, 10));
    if (pollRetrying(fds, 2, timeout) < 0) {
      kill();
      return std::unexpected(systemError("poll native gui", errno));
    }
    if (fds[1].revents) {
      (void)readAvailable();
      // Emptied after each read, so discarded output does not add up towards the queue limit.
      queue_.clear();
      head_ = scanned_ = 0;
    }
  }
  if (WIFEXITED(status_) && WEXITSTATUS(status_) == 0) return {};
  return fail(endingText(status_));
}

std::string wishProcess::endingText(int status) const {
  std::string m = "the Tcl/Tk interpreter " + program_;
  if (WIFSIGNALED(status)) {
    const char* name = sigdescr_np(WTERMSIG(status));
    m += " was killed by signal " + std::to_string(WTERMSIG(status));
    if (name) m += std::string(" (") + name + ")";
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    m += " exited (status 0) before the window was closed";
  } else if (WIFEXITED(status)) {
    m += " exited with status " + std::to_string(WEXITSTATUS(status));
  } else {
    m += " ended";
  }
  return m;
}

// Looks up to 50 times with 2 ms between, so a child that is still running costs about 100 ms
// before the answer is nothing.
std::optional<std::string> wishProcess::endedBy() {
  if (pid_ <= 0) return std::nullopt;
  // A child that just closed its pipes may take a moment to be reapable.
  for (int i = 0; i < 50 && !reap(false); ++i) ::usleep(2000);
  if (!exited_) return std::nullopt;
  return endingText(status_);
}

void wishProcess::kill() {
  // Once the child is reaped its pid may belong to another process, so no signal may be sent to
  // it.
  if (pid_ <= 0 || exited_) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  // Blocking is acceptable because SIGKILL cannot be caught or ignored.
  reap(true);
}

}  // namespace tavrine::desktop
