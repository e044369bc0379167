#include "tavrine/lsp/project_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavrine::lsp {

namespace {

// Every change that can alter what the walk reads: a file written, its
// times or mode set, a name created, removed or moved, the directory
// itself removed or moved.
constexpr uint32_t kWatched = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                              IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

bool identity(const std::string& path, uint64_t& device, uint64_t& inode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  device = static_cast<uint64_t>(st.st_dev);
  inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

}  // namespace

ProjectWatch::~ProjectWatch() { close(); }

void ProjectWatch::close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  valid = false;
}

bool ProjectWatch::drained() {
  // Bounded: a flood of events larger than this is read by the next
  // request, which walks again anyway.
  alignas(inotify_event) char buffer[16 * 1024];
  bool any = false;
  for (int reads = 0; reads < 64; ++reads) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return any;
    return true;  // the watch failed: trust it no longer
  }
  return true;
}

bool ProjectWatch::holds(const std::string& where) {
  if (!valid || fd < 0 || where != root) return false;
  if (drained()) {
    valid = false;
    return false;
  }
  // The root itself renamed away and another directory put at its path
  // sends no event to the old one's watches.
  uint64_t device = 0, inode = 0;
  if (!identity(root, device, inode) || device != rootDevice || inode != rootInode) {
    valid = false;
    return false;
  }
  return true;
}

void ProjectWatch::begin(const std::string& where) {
  close();
  root = where;
  if (!identity(root, rootDevice, rootInode)) return;
  fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

bool ProjectWatch::watch(const std::string& directory) {
  return fd >= 0 && ::inotify_add_watch(fd, directory.c_str(), kWatched | IN_ONLYDIR) >= 0;
}

void ProjectWatch::settle(bool trusted) {
  if (!trusted || fd < 0) {
    close();
    return;
  }
  valid = true;
}

SearchWatch::~SearchWatch() { clear(); }

void SearchWatch::clear() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  valid = false;
  below_.clear();
}

bool SearchWatch::arm(const std::vector<std::string>& chain, const std::string& file) {
  clear();
  if (chain.empty()) return false;
  fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return false;
  file_ = file;
  constexpr uint32_t kEntries = IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                IN_MOVE_SELF | IN_ONLYDIR;
  std::string below;
  for (const std::string& directory : chain) {
    const int wd = ::inotify_add_watch(fd, directory.c_str(), kEntries);
    if (wd < 0) {
      clear();
      return false;
    }
    // Two names of the chain may share a directory (a link among them):
    // then either of the names matters.
    if (auto [it, fresh] = below_.try_emplace(wd, below); !fresh) {
      clear();
      return false;
    }
    const size_t slash = directory.rfind('/');
    below = slash == std::string::npos ? directory : directory.substr(slash + 1);
  }
  valid = true;
  return true;
}

bool SearchWatch::holds() {
  if (!valid || fd < 0) return false;
  alignas(inotify_event) char buffer[16 * 1024];
  // Bounded: a directory as busy as this is searched again anyway.
  for (int reads = 0; reads < 64; ++reads) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) break;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF) || event->len == 0) {
        valid = false;
        return false;
      }
      const std::string name(event->name, ::strnlen(event->name, event->len));
      auto below = below_.find(event->wd);
      if (below == below_.end() || name == file_ || name == below->second) {
        valid = false;
        return false;
      }
    }
  }
  valid = false;
  return false;
}

}  // namespace tavrine::lsp
