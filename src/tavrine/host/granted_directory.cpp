/*
 * Keeps file access inside one granted directory even while links and directories change
 * underneath. A path is resolved with realpath and compared with the resolved root; its parent is
 * then reopened from the root's descriptor without following links, and the last component is used
 * relative to that parent. The second pass is needed because the text comparison says nothing
 * about changes made after it. Writing takes another way: MakeDirectory yields a checked directory
 * descriptor, and ReplaceFile renames a finished temporary file into place there.
 */
#include "tavrine/host/granted_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "support/files.h"
#include "support/slash_path.h"

namespace tavrine::host {

// When true, OpenParentBeneath skips openat2 and goes straight to the walk by component.
bool walkBeneathByHand = false;

namespace {

// With O_NOFOLLOW a link as the last component makes the open fail instead of being entered;
// earlier components are not covered, so callers pass a resolved path or a single name.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

Result<std::string> currentDirectory() {
  // With a null buffer getcwd allocates the result itself, hence the release through free.
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  if (!cwd) return std::unexpected(platformError("getwd", ".", errno));
  return std::string(cwd.get());
}

// realpath(3) of an existing path; errno on failure.
bool resolveLinks(const std::string& path, std::string& out) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return false;
  out = real.get();
  return true;
}

// The path that an open descriptor names now.
bool descriptorPath(int fd, std::string& out) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char buffer[PATH_MAX + 1];
  ssize_t n = ::readlink(link, buffer, PATH_MAX);
  if (n < 0) return false;
  // readlink writes no terminating NUL, so the length has to come from its return value.
  out.assign(buffer, static_cast<size_t>(n));
  return true;
}

// openat2(2) beneath `root`, following no link; false with errno set.
// ENOSYS (an older kernel) and EPERM (a filter that forbids the call) ask
// for the walk below instead.
bool openBeneathAtOnce(int root, const std::string& relative, UniqueFd& out) {
#ifdef SYS_openat2
  struct open_how how {};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  // An escape is reported as EXDEV and a link as ELOOP; OpenParentBeneath turns both into the
  // refusal for leaving the granted directory.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  // EAGAIN: a rename elsewhere on the way; a few more tries, then the walk.
  for (int attempt = 0; attempt < 8; ++attempt) {
    long fd = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
    if (fd >= 0) {
      out = UniqueFd(static_cast<int>(fd));
      return true;
    }
    if (errno != EAGAIN && errno != EINTR) return false;
  }
  // The last try may have ended with EINTR, which the caller does not take as a reason to fall
  // back; EAGAIN is one.
  errno = EAGAIN;
#else
  (void)root, (void)relative, (void)out;
  errno = ENOSYS;
#endif
  return false;
}

// The same by hand: each component opened through its parent's
// descriptor, never following a link.
bool openBeneathByComponent(int root, std::string_view relative, UniqueFd& out) {
  // A duplicate, so that dir can be replaced at each level while the caller keeps its own root
  // descriptor.
  UniqueFd dir(::dup(root));
  if (!dir) return false;
  while (!relative.empty()) {
    size_t slash = relative.find('/');
    std::string component(relative.substr(0, slash));
    // "a/b" gives component "a" and leaves "b"; without a further slash the rest becomes empty and
    // the loop ends after this component.
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      // The same error openat2 gives for an escape, so the caller need not know which way was
      // taken.
      errno = EXDEV;
      return false;
    }
    UniqueFd next(::openat(dir.get(), component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return false;
    dir = std::move(next);
  }
  out = std::move(dir);
  return true;
}

}  // namespace

std::string_view baseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives ".". Repeated use on an absolute path
// therefore ends at "/", which MakeDirectory's climb relies on.
std::string_view dirName(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

Result<GrantedDirectory> GrantedDirectory::Open(std::string_view fileRoot) {
  GrantedDirectory g;
  if (fileRoot.starts_with('/')) {
    g.absolute_ = CleanSlashPath(fileRoot);
  } else {
    auto cwd = currentDirectory();
    if (!cwd) return std::unexpected(cwd.error());
    g.absolute_ = CleanSlashPath(*cwd + "/" + std::string(fileRoot));
  }
  // A directory that cannot be resolved, for instance because it does not exist, is no error here;
  // the later operations report it when they touch the path.
  if (!resolveLinks(g.absolute_, g.resolved_)) g.resolved_ = g.absolute_;
  return g;
}

// Compares text only, so the path must already be free of links and "..". With "/data" granted,
// "/data" and "/data/x" are inside and "/data2" is not.
bool GrantedDirectory::Contains(std::string_view path) const {
  if (resolved_ == "/") return path.starts_with('/');
  return path.starts_with(resolved_) && (path.size() == resolved_.size() || path[resolved_.size()] == '/');
}

// Device and inode identify the directory whatever path led to it. A failed stat counts as not the
// root.
bool GrantedDirectory::IsRoot(int directory) const {
  struct stat opened, root;
  if (::fstat(directory, &opened) != 0 || ::stat(resolved_.c_str(), &root) != 0) return false;
  return opened.st_dev == root.st_dev && opened.st_ino == root.st_ino;
}

// The path must exist, since realpath fails otherwise; a missing file is reported under its shown
// name.
Result<std::string> GrantedDirectory::ResolveInside(const std::string& path, std::string_view shown) const {
  std::string real;
  if (!resolveLinks(path, real)) return std::unexpected(platformError("lstat", shown, errno));
  if (!Contains(real)) return fail(std::string(kLeavesGrantedDirectory));
  return real;
}

Result<UniqueFd> GrantedDirectory::MakeDirectory(const std::string& path, std::string_view shown) const {
  // Walk up to the nearest existing ancestor, remembering what is missing.
  std::vector<std::string> missing;
  std::string ancestor = path;
  struct stat st;
  // For "/data/a/b" with only "/data" present, missing becomes "b", "a" and is later walked
  // backwards. lstat makes a dangling link count as existing, so the climb stops there and
  // resolving it fails, rather than a directory being made in its place.
  while (::lstat(ancestor.c_str(), &st) != 0) {
    if (errno != ENOENT) return std::unexpected(platformError("lstat", shown, errno));
    missing.emplace_back(baseName(ancestor));
    ancestor = std::string(dirName(ancestor));
  }
  std::string real;
  if (!resolveLinks(ancestor, real)) return std::unexpected(platformError("lstat", shown, errno));
  // Must come before the first mkdirat, so that nothing is created outside. It also refuses when
  // the granted directory itself is missing, because the climb then ends above it.
  if (!Contains(real)) return fail(std::string(kLeavesGrantedDirectory));
  UniqueFd dir(::open(real.c_str(), kDirectoryFlags));
  if (!dir) return std::unexpected(platformError("open", shown, errno));
  // Each missing level is made and entered through the descriptor of its
  // parent, so a link planted meanwhile is never followed.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    bool made = ::mkdirat(dir.get(), it->c_str(), 0700) == 0;
    // EEXIST means someone else made the level since the climb; it is entered all the same, but
    // its mode is left alone.
    if (!made && errno != EEXIST) return std::unexpected(platformError("mkdir", shown, errno));
    UniqueFd next(::openat(dir.get(), it->c_str(), kDirectoryFlags));
    if (!next) return std::unexpected(platformError("open", shown, errno));
    // The umask may have taken bits from the mode given to mkdirat; this sets exactly 0700.
    if (made) ::fchmod(next.get(), 0700);
    dir = std::move(next);
  }
  // Asks where the descriptor is now, as a directory on the way may have been moved out since the
  // first test.
  if (!descriptorPath(dir.get(), real)) return std::unexpected(platformError("readlink", shown, errno));
  if (!Contains(real)) return fail(std::string(kLeavesGrantedDirectory));
  return dir;
}

Result<UniqueFd> OpenParentBeneath(const GrantedDirectory& granted, const std::string& resolved,
                                   std::string_view shown) {
  const std::string& root = granted.resolved();
  // The granted directory itself is refused too, because its parent lies outside; ReadRegularFile
  // tells that case apart afterwards.
  if (!granted.Contains(resolved) || resolved == root) return fail(std::string(kLeavesGrantedDirectory));
  std::string parent(dirName(resolved));
  // With root "/data", "/data/a/b/f" gives "a/b" and "/data/f" gives an empty string, meaning the
  // root is the parent. For root "/" only the single leading slash is cut.
  std::string relative = parent.size() <= root.size() ? std::string() : parent.substr(root == "/" ? 1 : root.size() + 1);
  UniqueFd rootFd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!rootFd) return std::unexpected(platformError("open", shown, errno));
  if (relative.empty()) return rootFd;
  UniqueFd dir;
  bool opened = !walkBeneathByHand && openBeneathAtOnce(rootFd.get(), relative, dir);
  // errno still holds the failure of openat2 here, so no other call may come between. Other
  // errors, such as ELOOP, are final and do not start the walk.
  if (!opened && (walkBeneathByHand || errno == ENOSYS || errno == EPERM || errno == EAGAIN))
    opened = openBeneathByComponent(rootFd.get(), relative, dir);
  if (opened) return dir;
  // The resolved path held no link and no "..": meeting one now means a
  // component was swapped after the containment test.
  if (errno == ELOOP || errno == EXDEV || errno == ENOTDIR) return fail(std::string(kLeavesGrantedDirectory));
  return std::unexpected(platformError("open", shown, errno));
}

Result<std::string> ReadRegularFile(const GrantedDirectory& granted, const std::string& resolved, size_t limit,
                                    std::string_view tooLarge, std::string_view shown) {
  auto parent = OpenParentBeneath(granted, resolved, shown);
  if (!parent) {
    // The granted directory itself, reached through a link to it.
    if (resolved == granted.resolved()) return std::unexpected(platformError("read", shown, EISDIR));
    return std::unexpected(parent.error());
  }
  std::string name(baseName(resolved));
  struct stat st;
  // Looking before opening keeps devices and pipes from being opened at all and gives directories
  // and links their own errors.
  if (::fstatat(parent->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::unexpected(platformError("lstat", shown, errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(platformError("read", shown, EISDIR));
  if (S_ISLNK(st.st_mode)) return fail(std::string(kLeavesGrantedDirectory));
  if (!S_ISREG(st.st_mode)) return fail("read " + std::string(shown) + ": not a regular file");
  // The entry can change after the look above: O_NONBLOCK keeps a pipe put there from blocking the
  // open, and O_NOCTTY keeps a terminal from becoming the controlling one.
  UniqueFd fd(::openat(parent->get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) {
    if (errno == ELOOP) return fail(std::string(kLeavesGrantedDirectory));
    return std::unexpected(platformError("open", shown, errno));
  }
  // Repeated on the open descriptor, which can no longer be exchanged for another file.
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(platformError("stat", shown, errno));
  if (!S_ISREG(st.st_mode)) return fail("read " + std::string(shown) + ": not a regular file");
  // Read straight into the answer, one byte past the limit at most.
  std::string content;
  // The reported size is only a hint. The extra byte lets the read that finds the end of the file
  // run without growing the buffer, and the minimum of 4096 serves files that report size 0.
  size_t expected = std::min<size_t>(static_cast<size_t>(st.st_size), limit) + 1;
  content.resize(std::max<size_t>(expected, 4096));
  size_t used = 0;
  while (used <= limit) {
    // Reached when the file holds more than its size promised: 4096 grows to 8192 and so on, up to
    // limit + 1. The byte past the limit is what shows that a file is too large.
    if (used == content.size()) content.resize(std::min(content.size() * 2, limit + 1));
    ssize_t n = ::read(fd.get(), content.data() + used, content.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(platformError("read", shown, errno));
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  content.resize(used);
  if (content.size() > limit) return fail(std::string(tooLarge));
  return content;
}

// The temporary file lies in the target's own directory, so the rename stays within one file
// system and is atomic: a reader opens either the old content or the complete new one.
Result<void> ReplaceFile(int directory, std::string_view name, std::string_view content,
                         std::string_view tempPrefix, std::string_view shown) {
  std::string temp;
  UniqueFd fd;
  // O_EXCL refuses a name already in use, so each collision draws a new suffix, up to 16 times.
  for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
    temp = std::string(tempPrefix) + files::randomSuffix();
    fd = UniqueFd(::openat(directory, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd && errno != EEXIST) return std::unexpected(platformError("open", shown, errno));
  }
  if (!fd) return std::unexpected(platformError("open", shown, EEXIST));
  // The error arrives by value because closing and unlinking may overwrite errno before the
  // message is built.
  auto failWith = [&](std::string_view operation, int error) -> Result<void> {
    fd.reset();
    ::unlinkat(directory, temp.c_str(), 0);
    return std::unexpected(platformError(operation, shown, error));
  };
  if (::fchmod(fd.get(), 0600) != 0) return failWith("chmod", errno);
  if (!writeAll(fd.get(), content)) return failWith("write", errno);
  // Closed by hand because close can report a delayed write error, which must stop the rename.
  // release gives up ownership first, so failWith does not close the descriptor twice.
  if (::close(fd.release()) != 0) return failWith("close", errno);
  std::string target(name);
  if (::renameat(directory, temp.c_str(), directory, target.c_str()) != 0) return failWith("rename", errno);
  return {};
}

Result<void> RemoveResolved(const GrantedDirectory& granted, const std::string& resolved, std::string_view shown) {
  auto parent = OpenParentBeneath(granted, resolved, shown);
  if (!parent) return std::unexpected(parent.error());
  std::string name(baseName(resolved));
  struct stat st;
  if (::fstatat(parent->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::unexpected(platformError("lstat", shown, errno));
  // unlinkat removes a directory only with this flag, and then only an empty one; a directory with
  // entries ends in the error below.
  int flags = S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0;
  if (::unlinkat(parent->get(), name.c_str(), flags) != 0)
    return std::unexpected(platformError("remove", shown, errno));
  return {};
}

Result<void> ForEachEntry(UniqueFd directory, std::string_view shown, const EntryVisitor& visit) {
  DIR* dir = ::fdopendir(directory.get());
  if (!dir) return std::unexpected(platformError("open", shown, errno));
  // The stream owns the descriptor only once fdopendir has succeeded; before that, directory still
  // has to close it.
  directory.release();
  DirHandle closer(dir);
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    struct dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) return std::unexpected(platformError("readdir", shown, errno));
      return {};
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed while listed
      return std::unexpected(platformError("lstat", shown, errno));
    }
    // The first error from the visitor ends the walk and is passed on. name points into the
    // directory entry, which the next readdir may overwrite, so a visitor must copy what it keeps.
    if (auto r = visit(name, st); !r) return r;
  }
}

Result<std::vector<std::string>> RegularFileNames(const std::string& resolved, std::string_view shown) {
  UniqueFd fd(::open(resolved.c_str(), kDirectoryFlags));
  if (!fd) return std::unexpected(platformError("open", shown, errno));
  std::vector<std::string> names;
  auto walked = ForEachEntry(std::move(fd), shown, [&](std::string_view name, const struct stat& st) -> Result<void> {
    // Links, directories and other kinds are left out, and the names keep the directory's
    // arbitrary order.
    if (S_ISREG(st.st_mode)) names.emplace_back(name);
    return {};
  });
  if (!walked) return std::unexpected(walked.error());
  return names;
}

}  // namespace tavrine::host
