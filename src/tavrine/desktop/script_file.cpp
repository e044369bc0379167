/*
 * Keeps a script in a private temporary file for as long as an object owns it, and removes it when
 * that object goes or an ending signal arrives. The file object unlinks its path in its
 * destructor. The guard copies the path into process-wide statics, since a signal handler is
 * handed no object, so only one guard can be active at a time. The child's pid has to be noted
 * after the guard is built, which resets it.
 */
#include "tavrine/desktop/script_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "tavrine/host/posix_io.h"

namespace tavrine::desktop {

std::string nativeGUITemporaryDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

Result<nativeGUIScriptFile> nativeGUIScriptFile::create(std::string_view contents) {
  std::string pattern = nativeGUITemporaryDirectory();
  if (pattern.back() != '/') pattern += '/';
  // The suffix ".tcl" has the four characters given to mkostemps below; the X's are replaced in
  // place, so pattern then holds the real name.
  pattern += "tavrine-native-gui-XXXXXX.tcl";
  // mkostemps makes the name and opens it with O_EXCL, mode 0600.
  int fd = ::mkostemps(pattern.data(), 4, O_CLOEXEC);
  if (fd < 0) return std::unexpected(wrap("create native gui host", host::platformError("open", pattern, errno)));
  nativeGUIScriptFile file;
  // Once the path is set, each early return below also unlinks the file through the destructor.
  file.path_ = pattern;
  const bool written = host::writeAll(fd, contents);
  // Saved at once because close may overwrite errno.
  const int writeError = errno;
  if (::close(fd) != 0 && written) return std::unexpected(host::platformError("close", file.path_, errno));
  if (!written) return std::unexpected(host::platformError("write", file.path_, writeError));
  return file;
}

nativeGUIScriptFile::nativeGUIScriptFile(nativeGUIScriptFile&& o) noexcept : path_(std::move(o.path_)) {
  // A moved-from string need not be empty, and a path left here would make the source unlink the
  // new owner's file.
  o.path_.clear();
}

nativeGUIScriptFile::~nativeGUIScriptFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr size_t kEndingCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

// What the handler reads: written before the handlers are installed (the
// path) or as one lock-free atomic (the child).
char gScriptPath[PATH_MAX + 1];
std::atomic<pid_t> gChild{-1};
struct sigaction gPrevious[kEndingCount];
bool gInstalled[kEndingCount];

void cleanUpOnSignal(int signal) {
  const int savedErrno = errno;
  ::unlink(gScriptPath);
  if (pid_t child = gChild.load(std::memory_order_relaxed); child > 0) {
    ::kill(-child, SIGKILL);
    ::kill(child, SIGKILL);
  }
  // SA_RESETHAND put the default action back: raised again, the signal
  // ends the command as it would have.
  ::raise(signal);
  // The raised signal is blocked while the handler runs, so it takes effect only on return.
  errno = savedErrno;
}

}  // namespace

nativeGUISignalGuard::nativeGUISignalGuard(const std::string& scriptPath) {
  std::strncpy(gScriptPath, scriptPath.c_str(), PATH_MAX);
  gScriptPath[PATH_MAX] = '\0';
  gChild.store(-1);
  struct sigaction action {};
  action.sa_handler = cleanUpOnSignal;
  sigemptyset(&action.sa_mask);
  // Blocks the other ending signals during the handler, so one cleanup cannot interrupt another.
  for (int s : kEndingSignals) sigaddset(&action.sa_mask, s);
  action.sa_flags = SA_RESETHAND;
  for (size_t i = 0; i < kEndingCount; ++i) {
    gInstalled[i] = false;
    struct sigaction previous {};
    if (::sigaction(kEndingSignals[i], nullptr, &previous) != 0) continue;
    // A signal the caller chose to ignore (nohup) stays ignored.
    if (previous.sa_handler == SIG_IGN) continue;
    if (::sigaction(kEndingSignals[i], &action, &gPrevious[i]) == 0) gInstalled[i] = true;
  }
}

nativeGUISignalGuard::~nativeGUISignalGuard() {
  for (size_t i = 0; i < kEndingCount; ++i)
    if (gInstalled[i]) ::sigaction(kEndingSignals[i], &gPrevious[i], nullptr);
  gChild.store(-1);
}

void nativeGUISignalGuard::noteChild(pid_t pid) { gChild.store(pid, std::memory_order_relaxed); }

}  // namespace tavrine::desktop
