/*
 * Collects source files below a root by visiting directories depth first and handing the text of
 * each accepted file to the caller's callback. walkSources resolves the root once at the start,
 * because readSourceFile needs the real root to judge where a symbolic link ends up. Names are
 * sorted per directory, so the order of calls does not depend on the file system. The first error,
 * whether from a system call or from onSource, ends the walk and is returned.
 */
#include "packages/source_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "support/files.h"

namespace tavrine::packages {

namespace {

Result<std::vector<std::string>> sortedNames(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::unexpected(files::osError("open", dir, errno));
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure, and errno alone tells them apart, so it
  // is cleared before each call.
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  // Saved before closedir, which may overwrite errno.
  const int e = errno;
  ::closedir(d);
  if (e != 0) return std::unexpected(files::osError("readdirent", dir, e));
  // Order holds within one directory, not over full paths: "a" is entered before "a.tvn" is read,
  // although "a.tvn" sorts before "a/x.tvn" as a string.
  std::sort(names.begin(), names.end());
  return names;
}

// Sources are read whole, so anything that is not a regular file (a FIFO,
// a device) is refused before a read could block or never end.
constexpr size_t kNoLimit = SIZE_MAX - 1;

}  // namespace

Result<std::string> resolvedRoot(const std::string& root) {
  char buffer[PATH_MAX];
  if (!::realpath(root.c_str(), buffer)) return std::unexpected(files::osError("realpath", root, errno));
  return std::string(buffer);
}

Result<std::string> readSourceFile(const std::string& path, const std::string& relative,
                                   const std::string& realRoot) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(files::osError("lstat", path, errno));
  if (S_ISLNK(st.st_mode)) {
    char buffer[PATH_MAX];
    // A bare prefix test is not enough: with root "/a/b", target "/a/bc/x.tvn" shares the prefix
    // but has 'c' at index 4, where '/' is required. Root "/" already ends in its slash. A link
    // that cannot be resolved counts as outside.
    const bool inside = [&] {
      if (!::realpath(path.c_str(), buffer)) return false;
      const std::string_view target = buffer;
      return target == realRoot || (target.starts_with(realRoot) &&
                                    (realRoot == "/" || target[realRoot.size()] == '/'));
    }();
    if (!inside) return fail("source " + relative + " is a symbolic link leaving the root");
  }
  return files::readRegularFile(path, kNoLimit);
}

Result<void> walkSources(const SourceWalk& walk) {
  auto realRoot = resolvedRoot(walk.root);
  if (!realRoot) return std::unexpected(std::move(realRoot.error()));
  // Depth-first in lexical order without recursion: one frame per open
  // directory, each with its sorted names and the next one to visit.
  struct Frame {
    std::string path;
    std::string relative;
    std::vector<std::string> names;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  auto open = [&](std::string path, std::string relative) -> Result<void> {
    auto names = sortedNames(path);
    if (!names) return std::unexpected(std::move(names.error()));
    stack.push_back(Frame{std::move(path), std::move(relative), std::move(*names)});
    return {};
  };
  if (auto r = open(walk.root, ""); !r) return r;
  while (!stack.empty()) {
    Frame& dir = stack.back();
    if (dir.next == dir.names.size()) {
      stack.pop_back();
      continue;
    }
    const std::string& name = dir.names[dir.next++];
    std::string path = dir.path + "/" + name;
    std::string relative = dir.relative.empty() ? name : dir.relative + "/" + name;
    struct stat st {};
    // lstat does not follow links, so a link to a directory is not entered here and goes on to the
    // isSource test by its name.
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(files::osError("lstat", path, errno));
    if (S_ISDIR(st.st_mode)) {
      if (walk.skipDirectory(path, name)) continue;
      // The push may reallocate the stack and leave dir dangling, so the loop must fetch it again;
      // next was already advanced, so the parent resumes after this directory.
      if (auto r = open(std::move(path), std::move(relative)); !r) return r;
      continue;
    }
    if (!walk.isSource(name)) continue;
    auto text = readSourceFile(path, relative, *realRoot);
    if (!text) return std::unexpected(std::move(text.error()));
    if (auto r = walk.onSource(relative, std::move(*text)); !r) return r;
  }
  return {};
}

}  // namespace tavrine::packages
