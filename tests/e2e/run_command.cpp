/*
 * Runs the built command as a child process, over pipes, redirected files or a pseudo-terminal,
 * and returns its exit status with the output captured. Each runner forks, and the child joins its
 * descriptors to 0, 1 and 2 before execTavrine replaces it. The parent closes its copies of the
 * writing ends, or its reads would never reach the end. The piped runner serves all streams in one
 * loop; the others leave standard error to collectErrors.
 */
#include "e2e/run_command.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>

namespace tavrine::testing {

namespace {

// In the child: becomes the command, or ends with 127.
[[noreturn]] void execTavrine(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(TAVRINE_BIN));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  // execv finds the end of the list by this null pointer.
  argv.push_back(nullptr);
  execv(TAVRINE_BIN, argv.data());
  // _exit skips the exit handlers and stdio buffers copied from the test process, which exit would
  // run and flush a second time.
  _exit(127);
}

// Reads the child's standard error to its end, then waits for it.
CommandResult collectErrors(pid_t pid, int errors) {
  CommandResult r;
  char buf[4096];
  for (;;) {
    ssize_t n = read(errors, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    r.err.append(buf, static_cast<size_t>(n));
  }
  close(errors);
  int status = 0;
  waitpid(pid, &status, 0);
  // A command ended by a signal has no exit code and is reported as -1.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace

CommandResult runTavrine(const std::vector<std::string>& args, const std::string& input,
                         const std::string& workingDirectory, const std::vector<std::string>& environment) {
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) return {};
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);  // the command sees the signals a shell would give it
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // If the child kept in[1], its own standard input would never end.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) _exit(127);
    // putenv keeps the pointer, not a copy; the strings live until the exec.
    for (const auto& setting : environment) putenv(const_cast<char*>(setting.c_str()));
    execTavrine(args);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Feed the input while draining both outputs, so that neither side can
  // block the other however much each writes; a command that stops reading
  // early gives EPIPE here instead of a signal.
  signal(SIGPIPE, SIG_IGN);
  CommandResult r;
  size_t written = 0;
  if (input.empty()) {
    close(in[1]);
    in[1] = -1;
  } else {
    // A blocking write could wait on a full pipe while the command waits for its output to be
    // read.
    fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
  }
  // poll skips negative descriptors, so a finished stream is marked with -1.
  pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
  int open = 2;
  char buf[65536];
  while (open > 0 || fds[2].fd >= 0) {
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(fds[2].fd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // EAGAIN and EINTR are tried again; another error, such as EPIPE, drops the rest of the
      // input.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
        close(fds[2].fd);
        fds[2].fd = -1;
      }
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up can arrive with data still in the pipe, so reading goes on until read returns 0.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

CommandResult runTavrineRedirected(const std::vector<std::string>& args, const std::string& inputPath,
                                   const std::string& outputPath) {
  int err[2], closedOut[2] = {-1, -1};
  if (pipe(err)) return {};
  if (outputPath.empty() && pipe(closedOut)) return {};
  if (closedOut[0] >= 0) close(closedOut[0]);  // nobody will read what the command writes
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    int in = open(inputPath.c_str(), O_RDONLY);
    int out = outputPath.empty() ? closedOut[1] : open(outputPath.c_str(), O_WRONLY);
    if (in < 0 || out < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err[1], 2);
    execTavrine(args);
  }
  close(err[1]);
  if (closedOut[1] >= 0) close(closedOut[1]);
  return collectErrors(pid, err[0]);
}

CommandResult runTavrineOnTerminal(const std::vector<std::string>& args) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return {};
  std::string terminal = ptsname(master);
  int err[2];
  if (pipe(err)) return {};
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    // A new session has no controlling terminal, so on Linux the terminal opened next becomes the
    // child's.
    setsid();
    int slave = open(terminal.c_str(), O_RDWR);
    if (slave < 0) _exit(127);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(err[1], 2);
    close(master);
    execTavrine(args);
  }
  close(err[1]);
  CommandResult r = collectErrors(pid, err[0]);
  // Closed only after the child has ended, since closing it earlier would hang up the terminal.
  close(master);
  return r;
}

}  // namespace tavrine::testing
