/*
 * Runs one program to its end under a time limit and collects its output, its errors and the way
 * it ended. RunChild checks the request, prepares the environment and arguments and spawns the
 * child on pipes. A single poll loop then feeds the input, drains both outputs into bounded
 * buffers and watches for the exit, so a full pipe on one side cannot stall the other. LookPath
 * resolves bare program names against the search path in the child's own environment.
 */
#include "tavrine/host/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tavrine/host/posix_io.h"
#include "tavrine/host/spawn_setup.h"

namespace tavrine::host {

// Keeps what fits and reports the full size, so the caller goes on draining. With limit 10 and 8
// bytes held, 5 more leave room for 2: two are kept and exceeded is set. Filling the buffer
// exactly does not set it.
size_t limitedProcessBuffer::Write(std::string_view bytes) {
  size_t room = limit > buffer.size() ? limit - buffer.size() : 0;
  if (room > 0) buffer.append(bytes.substr(0, room));
  if (bytes.size() > room) exceeded = true;
  return bytes.size();
}

namespace {

bool isExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// SIGPIPE stays blocked on this thread while it writes a child's input, so
// a child that stops reading gives EPIPE instead of ending the command.
class PipeSignalBlock {
 public:
  PipeSignalBlock() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // Remembered so that the destructor removes only a SIGPIPE that arrived during the block, not
    // one that was already waiting.
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe, &saved_);
  }
  ~PipeSignalBlock() {
    sigset_t pending;
    sigpending(&pending);
    if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      struct timespec zero = {0, 0};
      // The pending signal has to be taken before the old mask returns, or it would be delivered
      // at that moment. The zero timeout keeps this from waiting.
      while (sigtimedwait(&pipe, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }

 private:
  sigset_t saved_;
  bool wasPending_ = false;
};

bool holdsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace

std::string exitDescription(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const char* name = sigdescr_np(WTERMSIG(status));
    return std::string("signal: ") + (name ? name : std::to_string(WTERMSIG(status)).c_str());
  }
  return "exit status unknown";
}

// Tries the entries from left to right and skips empty or relative ones, so the current directory
// is not searched implicitly. For "/usr/bin:/bin" the entries start at 0 and 9, and then at
// becomes 14, past the size of 13, which ends the loop.
Result<std::string> LookPath(std::string_view name, std::string_view path) {
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find(':', at);
    if (end == std::string_view::npos) end = path.size();
    std::string_view entry = path.substr(at, end - at);
    at = end + 1;
    if (entry.empty() || entry.front() != '/') continue;
    std::string candidate(entry);
    if (candidate.back() != '/') candidate += '/';
    candidate += name;
    if (isExecutableFile(candidate)) return candidate;
  }
  return fail("exec: \"" + std::string(name) + "\": executable file not found in $PATH");
}

// A request that cannot be started comes back with startError set. Otherwise the child has been
// waited for on return, even after a timeout.
ChildOutcome RunChild(const ChildRequest& request) {
  ChildOutcome out;
  out.output = limitedProcessBuffer(request.outputLimit);
  out.errors = limitedProcessBuffer(request.errorLimit);
  auto refuse = [&](Error e) {
    out.startError = std::move(e);
    return std::move(out);
  };

  if (request.program.empty()) return refuse(Error("exec: no command"));
  bool nul = holdsNul(request.program) || holdsNul(request.directory);
  for (const std::string& a : request.arguments) nul = nul || holdsNul(a);
  // The system calls take C strings, which end at the first NUL: an argument "a\0b" would reach
  // the child as "a".
  if (nul) return refuse(Error("process program and arguments cannot contain NUL"));

  // The child's environment: the command's own, never the database address.
  std::vector<std::string> environment;
  std::string searchPath;
  if (request.environment)
    for (const std::string& entry : *request.environment) {
      if (entry.starts_with("TAVRINE_DATABASE_URL=")) continue;
      // The first PATH entry with a value wins, and it is the one passed to the child that counts,
      // not the command's own.
      if (entry.starts_with("PATH=") && searchPath.empty()) searchPath = entry.substr(5);
      environment.push_back(entry);
    }

  std::string executable = request.program;
  if (executable.find('/') == std::string::npos) {
    auto found = LookPath(executable, searchPath);
    if (!found) return refuse(found.error());
    executable = std::move(*found);
  }

  std::vector<char*> argv;
  // The child sees the name as requested in argv[0], while the resolved path is used only to start
  // it.
  argv.push_back(const_cast<char*>(request.program.c_str()));
  for (const std::string& a : request.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // These pointers refer into environment's strings, so that vector must stay unchanged until the
  // spawn.
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  int outPipe[2], errPipe[2], inPipe[2] = {-1, -1};
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return refuse(platformError("pipe", request.program, errno));
  UniqueFd outRead(outPipe[0]), outWrite(outPipe[1]);
  if (::pipe2(errPipe, O_CLOEXEC) != 0) return refuse(platformError("pipe", request.program, errno));
  UniqueFd errRead(errPipe[0]), errWrite(errPipe[1]);
  const bool feedInput = !request.input.empty();
  if (feedInput && ::pipe2(inPipe, O_CLOEXEC) != 0) return refuse(platformError("pipe", request.program, errno));
  UniqueFd inRead(inPipe[0]), inWrite(inPipe[1]);

  SpawnSetup setup;
  if (feedInput) {
    posix_spawn_file_actions_adddup2(&setup.actions, inRead.get(), 0);
  } else {
    // A child that reads without being given input sees end of file at once instead of taking the
    // command's own input.
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&setup.actions, outWrite.get(), 1);
  posix_spawn_file_actions_adddup2(&setup.actions, errWrite.get(), 2);
  if (!request.directory.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, request.directory.c_str());
  // Added after the dup2 actions, which still need the original pipe descriptors.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  setup.startInOwnGroupWithDefaultSignals();

  PipeSignalBlock pipeSignal;
  pid_t pid = -1;
  int spawned = ::posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
  // Our copies of the child's ends must go: an open write end would keep the outputs from ever
  // ending, and an open read end would hide that the child stopped reading.
  outWrite.reset();
  errWrite.reset();
  inRead.reset();
  if (spawned != 0) return refuse(platformError("fork/exec", executable, spawned));

  UniqueFd exitFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  ::fcntl(outRead.get(), F_SETFL, O_NONBLOCK);
  ::fcntl(errRead.get(), F_SETFL, O_NONBLOCK);
  if (inWrite) ::fcntl(inWrite.get(), F_SETFL, O_NONBLOCK);

  const auto deadline = std::chrono::steady_clock::now() + request.timeLimit;
  std::string_view input = request.input;
  bool exited = false;
  int status = 0;
  char buffer[65536];
  // Bytes beyond the sink's limit are still read and dropped, so a talkative child is not blocked
  // on a full pipe.
  auto drain = [&](UniqueFd& fd, limitedProcessBuffer& sink) {
    for (;;) {
      ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n > 0) {
        sink.Write(std::string_view(buffer, static_cast<size_t>(n)));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      fd.reset();  // end of stream or a read error
      return;
    }
  };
  auto reap = [&](int options) {
    if (exited) return;
    pid_t r;
    do r = ::waitpid(pid, &status, options);
    while (r < 0 && errno == EINTR);
    if (r == pid) exited = true;
  };

  // Runs until the pipes are closed and the child is reaped. A descendant that holds an output
  // pipe open therefore keeps the loop going after the child's exit, up to the deadline at most.
  while (outRead || errRead || inWrite || !exited) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      out.timedOut = true;
      break;
    }
    // Rounded up, since a remainder below one millisecond would otherwise give a zero timeout and
    // a busy loop.
    auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    struct pollfd fds[4];
    int n = 0;
    int outAt = -1, errAt = -1, inAt = -1, exitAt = -1;
    if (outRead) fds[outAt = n++] = {outRead.get(), POLLIN, 0};
    if (errRead) fds[errAt = n++] = {errRead.get(), POLLIN, 0};
    if (inWrite) fds[inAt = n++] = {inWrite.get(), POLLOUT, 0};
    if (!exited && exitFd) fds[exitAt = n++] = {exitFd.get(), POLLIN, 0};
    // Without a process descriptor the exit is noticed by polling.
    int timeout = static_cast<int>(std::min<long long>(remaining, exitFd || exited ? 1'000'000 : 20));
    int ready = ::poll(fds, static_cast<nfds_t>(n), timeout);
    if (ready < 0 && errno != EINTR) {
      // Nothing can be watched any more: end the child rather than wait blind.
      out.startError = platformError("poll", request.program, errno);
      ::kill(-pid, SIGKILL);
      break;
    }
    if (outAt >= 0 && fds[outAt].revents) drain(outRead, out.output);
    if (errAt >= 0 && fds[errAt].revents) drain(errRead, out.errors);
    if (inAt >= 0 && fds[inAt].revents) {
      // One bounded write per round, so the outputs are drained between pieces of a long input.
      ssize_t w = ::write(inWrite.get(), input.data(), std::min<size_t>(input.size(), 65536));
      if (w > 0) input.remove_prefix(static_cast<size_t>(w));
      // Closing after the last byte gives the child its end of file. An error such as EPIPE, from
      // a child that stopped reading, drops the rest of the input without failing the run.
      if ((w < 0 && errno != EAGAIN && errno != EINTR) || input.empty()) inWrite.reset();
    }
    if (!exited && (exitAt < 0 || fds[exitAt].revents)) reap(WNOHANG);
  }
  // The negative pid addresses the child's whole process group, so descendants that stayed in it
  // end as well.
  if (out.timedOut) ::kill(-pid, SIGKILL);
  outRead.reset();
  errRead.reset();
  inWrite.reset();
  // By now the child is either reaped already or has been sent SIGKILL, so this blocking wait
  // comes to an end.
  reap(0);
  if (exited) {
    // A child ended by a signal has no exit code and gets -1; exitText then names the signal.
    out.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    out.exitText = exitDescription(status);
  }
  return out;
}

}  // namespace tavrine::host
