/*
 * Drives a tmux server by running the tmux client as a child process for each operation and
 * reading what it prints. The constructor creates the session "t", which the later commands name
 * as their target, and the destructor ends the server. Calls share the socket in the scratch
 * directory, so a server the developer already has running is left alone. The pane changes on its
 * own time, so waitForScreen and waitForFile poll until a condition holds or a limit passes.
 */
#include "e2e/tmux_pane.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace tavrine::testing {

namespace {

// Runs a program found on the search path; its standard output.
std::string runProgram(const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the test process, which exit
    // would run and flush a second time.
    _exit(127);
  }
  // While the parent holds its own write end open, read would never report end of file and the
  // loop below would hang.
  close(out[1]);
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  // Reaps the child; its status is dropped, so a failed command shows only in what it printed,
  // often "".
  waitpid(pid, &status, 0);
  return text;
}

// The unsigned parameter keeps both indexes within 0 to 15: 0xc3 gives digits[12] and digits[3],
// "c3".
std::string hexOf(unsigned char c) {
  static const char* digits = "0123456789abcdef";
  return {digits[c >> 4], digits[c & 15]};
}

std::string trimmedLine(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

}  // namespace

bool tmuxAvailable() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/tmux").c_str(), X_OK) == 0) return true;
  return false;
}

TmuxPane::TmuxPane(const ScratchDirectory& dir, const std::string& shellCommand, int width, int height)
    : socket_(dir.path("tmux.socket")) {
  // The command is wrapped in single quotes for the outer shell, so it must not contain one
  // itself.
  tmux({"new-session", "-d", "-s", "t", "-x", std::to_string(width), "-y", std::to_string(height), "-c", dir.path(),
        "/bin/sh -c '" + shellCommand + "'"});
  // A failed start leaves nothing on standard output, so an empty pid means there is no session.
  started_ = !display("#{pane_pid}").empty();
}

TmuxPane::~TmuxPane() { tmux({"kill-server"}); }

std::string TmuxPane::tmux(std::vector<std::string> args) {
  // Server options have to precede the subcommand; /dev/null as configuration keeps personal
  // settings out.
  args.insert(args.begin(), {"tmux", "-S", socket_, "-f", "/dev/null"});
  return runProgram(args);
}

void TmuxPane::sendBytes(const std::string& bytes) {
  std::vector<std::string> args = {"send-keys", "-t", "t", "-H"};
  for (unsigned char c : bytes) args.push_back(hexOf(c));
  tmux(args);
}

void TmuxPane::type(const std::string& text) { tmux({"send-keys", "-t", "t", "-l", text}); }

std::string TmuxPane::capture(bool colours) {
  std::vector<std::string> args = {"capture-pane", "-p", "-t", "t"};
  if (colours) args.push_back("-e");
  return tmux(args);
}

std::string TmuxPane::display(const std::string& format) {
  return trimmedLine(tmux({"display-message", "-p", "-t", "t", format}));
}

void TmuxPane::resize(int width, int height) {
  tmux({"resize-window", "-t", "t", "-x", std::to_string(width), "-y", std::to_string(height)});
}

int TmuxPane::foregroundChild() {
  const std::string shell = display("#{pane_pid}");
  if (shell.empty()) return -1;
  // Linux lists a task's child pids here; the first is taken, and pid stays -1 if there is none.
  std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
  int pid = -1;
  children >> pid;
  return pid;
}

bool TmuxPane::waitForScreen(const std::function<bool(const std::string&)>& done, bool colours,
                             std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The screen is tested before the clock, so even a zero limit gets one look.
    if (done(capture(colours))) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string waitForFile(const std::string& path, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // A file the shell has just created may not hold its line yet.
    if (!text.str().empty() && text.str().back() == '\n') return text.str();
    if (std::chrono::steady_clock::now() > until) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace tavrine::testing
