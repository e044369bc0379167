/*
 * Runs a real wish process on a virtual X display and talks to it over its standard streams.
 * LiveWish::start checks that both programs are there, points DISPLAY at the server shared by the
 * whole process, writes the script to a temporary file and launches the interpreter on it, with
 * standard error going to a pipe. After that, send writes frames, while probe and waitFor read
 * output lines. A line they were not looking for is kept in events_ until takeEvents empties it.
 */
#include "tavrine/desktop/live_wish.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "support/base64.h"
#include "tavrine/desktop/gui_script.h"
#include "tavrine/host/child_process.h"

namespace tavrine::desktop::testing {

namespace {

std::string searchPath() {
  const char* p = std::getenv("PATH");
  return p ? p : "";
}

// The display of an Xvfb server of our own, started on first use and
// ended with the test program (it is told to die with its parent).
struct Display {
  std::optional<std::string> name;
  std::string why;
};

const Display& sharedDisplay() {
  // The initializer of a static runs once, so a failed start is remembered as well: later calls
  // get the same reason and do not try again.
  static const Display display = [] {
    Display d;
    auto xvfb = host::LookPath("Xvfb", searchPath());
    if (!xvfb) {
      d.why = "Xvfb is not installed (Debian package xvfb)";
      return d;
    }
    int ready[2];
    if (::pipe(ready) != 0) {
      d.why = "pipe failed";
      return d;
    }
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      // The parent may die between fork and prctl, and then no death signal would ever come. A
      // changed parent id shows this, and the child leaves by itself.
      if (::getppid() != parent) ::_exit(1);
      ::close(ready[0]);
      int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, 1);
      ::dup2(quiet, 2);
      // A plain pipe has no close-on-exec flag, so this descriptor keeps its number across execl
      // and Xvfb can write its display number to it.
      std::string fd = std::to_string(ready[1]);
      ::execl(xvfb->c_str(), "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(ready[1]);
    std::string number;
    pollfd fd{ready[0], POLLIN, 0};
    // Digits are read up to the line end, so "99" gives the name ":99". The limit of 20 seconds
    // starts again for each byte. If exec fails, the pipe closes and read gives 0, which leaves
    // number empty.
    while (::poll(&fd, 1, 20'000) > 0) {
      char c;
      if (::read(ready[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    ::close(ready[0]);
    if (number.empty()) {
      d.why = "Xvfb did not start";
      return d;
    }
    d.name = ":" + number;
    return d;
  }();
  return display;
}

}  // namespace

std::optional<std::string> liveWishUnavailable() {
  if (!host::LookPath("wish", searchPath())) return "wish is not installed (Debian package tk8.6)";
  const Display& display = sharedDisplay();
  if (!display.name) return display.why;
  return std::nullopt;
}

std::unique_ptr<LiveWish> LiveWish::start(std::string& why) {
  if (auto missing = liveWishUnavailable()) {
    why = *missing;
    return nullptr;
  }
  ::setenv("DISPLAY", sharedDisplay().name->c_str(), 1);
  std::unique_ptr<LiveWish> live(new LiveWish());
  char path[] = "/tmp/tavrine-live-wish-XXXXXX.tcl";
  // The 4 is the length of ".tcl", which mkstemps keeps while it replaces the six X's before it.
  int fd = ::mkstemps(path, 4);
  if (fd < 0) {
    why = "cannot write the script";
    return nullptr;
  }
  // Recorded right after creation, so that each later early return lets the destructor remove the
  // file.
  live->scriptPath_ = path;
  (void)host::writeAll(fd, nativeGUIScript());
  ::close(fd);
  int errors[2];
  if (::pipe2(errors, O_CLOEXEC) != 0) {
    why = "pipe failed";
    return nullptr;
  }
  // Our copy of the write end closes when start returns; while it stayed open, the pipe could not
  // reach its end after wish exits.
  host::UniqueFd errorsWrite(errors[1]);
  live->errors_ = host::UniqueFd(errors[0]);
  ::fcntl(errors[0], F_SETFL, O_NONBLOCK);
  auto wish = wishProcess::start(*host::LookPath("wish", searchPath()), live->scriptPath_, errors[1]);
  if (!wish) {
    why = wish.error().message;
    return nullptr;
  }
  // The other methods use wish_ without checking it, which holds because start hands out the
  // object only after this line.
  live->wish_.emplace(std::move(*wish));
  return live;
}

LiveWish::~LiveWish() {
  if (wish_) wish_->kill();
  if (!scriptPath_.empty()) ::unlink(scriptPath_.c_str());
}

void LiveWish::send(std::string_view script) {
  std::string line = base64::encode(script);
  line += '\n';
  // send returns nothing, so a failed write shows up among the events as a line starting with "!
  // ".
  auto written = wish_->write(line);
  if (!written) events_.push_back("! " + written.error().message);
}

std::string LiveWish::probe(std::string_view tcl) {
  static int counter = 0;
  // The blank at the end belongs to the mark: without it, PROBE-1 would also match the answer to
  // PROBE-12.
  const std::string mark = "PROBE-" + std::to_string(++counter) + " ";
  // A failing probe answers with its error; line ends in the answer are
  // written as \n, so the answer stays one line.
  std::string script = "if {[catch {";
  // The text lands between the braces of catch, so its own braces must balance.
  script += tcl;
  script += "} ::tvn_probe]} { set ::tvn_probe \"! $::tvn_probe\" }\n";
  script += "puts stdout \"" + mark + "[string map [list \\n {\\n}] $::tvn_probe]\"\nflush stdout\n";
  send(script);
  for (;;) {
    auto line = wish_->readLine();
    if (!line) return "! " + line.error().message;
    if (!*line) return "! the interpreter's output ended";
    if ((*line)->starts_with(mark)) return (*line)->substr(mark.size());
    events_.push_back(std::move(**line));
  }
}

void LiveWish::waitFor(std::string_view wanted) {
  for (;;) {
    auto line = wish_->readLine();
    // A read error or the end of output also ends the wait, and the caller is not told which it
    // was.
    if (!line || !*line || **line == wanted) return;
    events_.push_back(std::move(**line));
  }
}

std::vector<std::string> LiveWish::takeEvents() { return std::exchange(events_, {}); }

std::string LiveWish::errors() {
  std::string text;
  char buffer[4096];
  for (;;) {
    // The descriptor is non-blocking, so an empty pipe gives -1 at once and the text gathered so
    // far is returned, even while wish still runs.
    ssize_t n = ::read(errors_.get(), buffer, sizeof buffer);
    if (n <= 0) return text;
    text.append(buffer, static_cast<size_t>(n));
  }
}

Result<void> LiveWish::finish() { return wish_->finish(); }

}  // namespace tavrine::desktop::testing
