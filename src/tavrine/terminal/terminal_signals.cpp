#include "tavrine/terminal/terminal_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace tavrine::terminal {

namespace {

// Signals that end the process: those sent to it (a closed terminal, a
// kill, the quit key of another terminal) and those of a fault. SIGINT
// cannot come from the keyboard while raw, but `kill -INT` can send it.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kEndingCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

// What the handlers read. Written only while the handlers are not
// installed, except the two flags, which are lock-free atomics.
struct Armed {
  int input = -1;
  int output = -1;
  termios savedInput{};
  termios savedOutput{};
  std::atomic<bool> screen{false};
  std::atomic<bool> resized{false};
  int wakeRead = -1;
  int wakeWrite = -1;
  struct sigaction previous[kEndingCount]{};
  bool installed[kEndingCount]{};
  struct sigaction previousWinch {};
  stack_t previousStack{};
  bool ownStack = false;
  bool armed = false;
};

Armed g;

// A fault from running out of stack needs a stack of its own to run on.
alignas(16) char gAlternateStack[64 * 1024];

void restoreOnSignal(int signal) {
  const int savedErrno = errno;
  if (g.screen.load(std::memory_order_relaxed)) {
    // One write: the sequence is never split by what else is written.
    ssize_t ignored = ::write(g.output, kLeaveSequence, sizeof kLeaveSequence - 1);
    (void)ignored;
  }
  ::tcsetattr(g.input, TCSANOW, &g.savedInput);
  ::tcsetattr(g.output, TCSANOW, &g.savedOutput);
  // SA_RESETHAND put the default action back: sent again, the signal ends
  // the process as it would have without us (a fault recurs on return).
  ::raise(signal);
  errno = savedErrno;
}

void noteResize(int) {
  const int savedErrno = errno;
  g.resized.store(true, std::memory_order_relaxed);
  char one = 1;
  ssize_t ignored = ::write(g.wakeWrite, &one, 1);
  (void)ignored;
  errno = savedErrno;
}

}  // namespace

void armTerminalRestore(int input, const termios& savedInput, int output, const termios& savedOutput) {
  if (g.armed) disarmTerminalRestore();
  g.input = input;
  g.output = output;
  g.savedInput = savedInput;
  g.savedOutput = savedOutput;
  g.screen.store(false);
  g.resized.store(false);
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
    g.wakeRead = wake[0];
    g.wakeWrite = wake[1];
  }

  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t own{};
    own.ss_sp = gAlternateStack;
    own.ss_size = sizeof gAlternateStack;
    if (::sigaltstack(&own, &g.previousStack) == 0) g.ownStack = true;
  }

  struct sigaction action {};
  action.sa_handler = restoreOnSignal;
  sigemptyset(&action.sa_mask);
  for (int s : kEndingSignals) sigaddset(&action.sa_mask, s);
  action.sa_flags = SA_RESETHAND | SA_ONSTACK;
  for (size_t i = 0; i < kEndingCount; ++i) {
    g.installed[i] = false;
    struct sigaction previous {};
    if (::sigaction(kEndingSignals[i], nullptr, &previous) != 0) continue;
    // A signal the caller chose to ignore (nohup) stays ignored.
    if (previous.sa_handler == SIG_IGN) continue;
    if (::sigaction(kEndingSignals[i], &action, &g.previous[i]) == 0) g.installed[i] = true;
  }
  if (g.wakeWrite >= 0) {
    struct sigaction winch {};
    winch.sa_handler = noteResize;
    sigemptyset(&winch.sa_mask);
    winch.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &winch, &g.previousWinch);
  }
  g.armed = true;
}

void disarmTerminalRestore() {
  if (!g.armed) return;
  for (size_t i = 0; i < kEndingCount; ++i) {
    if (g.installed[i]) ::sigaction(kEndingSignals[i], &g.previous[i], nullptr);
    g.installed[i] = false;
  }
  if (g.wakeWrite >= 0) ::sigaction(SIGWINCH, &g.previousWinch, nullptr);
  if (g.ownStack) {
    // Only once no handler can run on it any more.
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(g.previousStack.ss_flags & SS_DISABLE ? &off : &g.previousStack, nullptr);
    g.ownStack = false;
  }
  if (g.wakeRead >= 0) ::close(g.wakeRead);
  if (g.wakeWrite >= 0) ::close(g.wakeWrite);
  g.wakeRead = g.wakeWrite = -1;
  g.screen.store(false);
  g.armed = false;
}

void noteAlternateScreen(bool entered) { g.screen.store(entered, std::memory_order_relaxed); }

int resizeNotifier() { return g.wakeRead; }

bool takeResize() { return g.resized.exchange(false); }

void drainResizeNotifier() {
  if (g.wakeRead < 0) return;
  char drain[64];
  while (::read(g.wakeRead, drain, sizeof drain) > 0) {
  }
}

}  // namespace tavrine::terminal
