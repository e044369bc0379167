/*
 * Starts child processes with fork and execv and collects their output through pipes. One function
 * runs a child to its end, one class leaves it running until it is waited for, and one starts a
 * server and reads its standard error until the port is known. They share the same ending: read
 * the pipe to end of file, close it, then reap the child, so a child with much output is not left
 * blocked on a full pipe while the parent waits.
 */
#include "e2e/serve_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>

namespace tavrine::testing {

namespace {

// execv searches no PATH, so argv[0] must be a path. If it fails, _exit ends the forked copy
// without flushing stdio buffers inherited from the parent.
[[noreturn]] void execProgram(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

// Gives -1 for a child ended by a signal, so a kill can't be mistaken for an exit code.
int exitStatus(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// End of file comes when the last writing end is closed, which is why callers close their own copy
// before reading.
void readAll(int fd, std::string& into) {
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    into.append(buf, size_t(n));
  }
}

}  // namespace

bool executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

CommandResult runProgram(const std::vector<std::string>& argv, const std::string& input) {
  int in[2], out[2];
  if (pipe(in) || pipe(out)) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // Were in[1] left open here, the child would hold its own input open and never see its end.
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    execProgram(argv);
  }
  close(in[0]);
  close(out[1]);
  // Without this, a child that exits before reading its input would end the whole test process
  // with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  if (!input.empty()) (void)!write(in[1], input.data(), input.size());
  close(in[1]);
  CommandResult r;
  readAll(out[0], r.out);
  close(out[0]);
  r.status = exitStatus(pid);
  return r;
}

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argv) {
  int out[2];
  if (pipe(out)) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execProgram(argv);
  }
  close(out[1]);
  out_ = out[0];
}

BackgroundProgram::~BackgroundProgram() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    wait();
  }
}

CommandResult BackgroundProgram::wait() {
  CommandResult r;
  if (pid_ <= 0) return r;
  readAll(out_, r.out);
  close(out_);
  r.status = exitStatus(pid_);
  // Makes a second wait() and the destructor do nothing, since the reaped pid may belong to
  // another process.
  pid_ = -1;
  return r;
}

ServingTavrine::ServingTavrine(const std::vector<std::string>& args) {
  int err[2];
  if (pipe(err)) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(err[1], 2);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    close(err[0]);
    close(err[1]);
    std::vector<std::string> argv = {TAVRINE_BIN, "serve"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("--listen");
    // Port 0 lets the system choose a free port; the real one is read from the line the server
    // prints.
    argv.push_back("127.0.0.1:0");
    execProgram(argv);
  }
  close(err[1]);
  err_fd_ = err[0];
  // Compiling a source application comes first: allow it time.
  const std::string prefix = "Tavrine server listening on http://127.0.0.1:";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    size_t line = err_.find('\n');
    if (line != std::string::npos) {
      // Parsed once the newline has come, so a port split between two reads is not cut short.
      if (err_.starts_with(prefix)) port_ = std::stoi(err_.substr(prefix.size(), line - prefix.size()));
      break;
    }
    pollfd fd{err_fd_, POLLIN, 0};
    if (poll(&fd, 1, 1000) <= 0) continue;
    char buf[4096];
    ssize_t n = read(err_fd_, buf, sizeof buf);
    if (n <= 0) break;
    err_.append(buf, size_t(n));
  }
  // No port was named: collect the exit status and the remaining error text for result().
  if (port_ == 0) stop();
}

ServingTavrine::~ServingTavrine() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    stop();
  }
}

std::string ServingTavrine::url(const std::string& target) const {
  return "http://127.0.0.1:" + std::to_string(port_) + target;
}

void ServingTavrine::signal(int sig) const {
  if (pid_ > 0) kill(pid_, sig);
}

CommandResult ServingTavrine::stop() {
  if (pid_ <= 0) return result_;
  readAll(err_fd_, err_);
  close(err_fd_);
  result_.status = exitStatus(pid_);
  result_.err = err_;
  pid_ = -1;
  return result_;
}

}  // namespace tavrine::testing
