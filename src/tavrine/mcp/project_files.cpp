/*
 * Walks the project root into maps from path to text, digests what it finds, and vets the paths
 * and URI segments that callers send. loadProjectFiles keeps a stack of open directories and looks
 * names up relative to them; loadWorkspace adds the source loader's view and folds the per-file
 * digests into one revision. cleanWorkspacePath works apart from that walk, testing a caller's
 * path step by step with lstat. Nothing here takes the workspace lock, so it has to be held around
 * a load.
 */
#include "tavrine/mcp/project_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "support/sha256.h"
#include "support/slash_path.h"
#include "support/url.h"
#include "support/utf8.h"
#include "tavrine/roads/source_workspace.h"

namespace tavrine::mcp {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string joinRoot(const Config& config, std::string_view relative) {
  return config.root + "/" + std::string(relative);
}

// One directory being walked: its descriptor (so that every look-up below
// is relative to it) and its entries in ascending order of their names,
// with the kind the listing gave (DT_UNKNOWN when it gave none).
struct Listing {
  // No destructor closes this. listDirectory hands it over open, and whoever holds the Listing
  // closes it exactly once; a copy would share the same number.
  int fd = -1;
  std::vector<std::pair<std::string, unsigned char>> entries;
};

Result<Listing> listDirectory(int parent, const std::string& name, const std::string& shown) {
  Listing listing;
  // O_NOFOLLOW refuses a symbolic link in the last component, so a subdirectory replaced by a link
  // after its parent was listed fails to open instead of leading the walk elsewhere.
  listing.fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (listing.fd < 0) return fail("open " + shown + ": " + systemCause(errno));
  // fdopendir takes over the descriptor it is given and closedir closes it, so the stream gets a
  // duplicate and the original remains for look-ups of the entries.
  const int copy = ::dup(listing.fd);
  DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
  if (!dir) {
    const int e = errno;
    if (copy >= 0) ::close(copy);
    ::close(listing.fd);
    return fail("open " + shown + ": " + systemCause(e));
  }
  // readdir returns null both at the end and on failure; errno, cleared here and saved before
  // closedir can change it, tells the two apart.
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view n = entry->d_name;
    if (n != "." && n != "..") listing.entries.emplace_back(std::string(n), entry->d_type);
  }
  const int readError = errno;
  ::closedir(dir);
  if (readError != 0) {
    ::close(listing.fd);
    return fail("read " + shown + ": " + systemCause(readError));
  }
  std::sort(listing.entries.begin(), listing.entries.end());
  return listing;
}

// Reads at most `limit` bytes (and one more, to tell an oversized file) of
// an open regular file whose recorded size is `size`.
Result<std::string> readBounded(int fd, size_t size, size_t limit, const std::string& shown) {
  std::string text;
  // With size 10 and limit 100 the buffer has 11 bytes: a read of 10 leaves room, which ends the
  // loop after one read. With size and limit both 10, an eleventh byte fills the buffer and shows
  // the caller, by the length, that the file is over the limit.
  text.resize(std::min(size, limit) + 1);
  size_t have = 0;
  for (;;) {
    ssize_t n = ::read(fd, text.data() + have, text.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("read " + shown + ": " + systemCause(errno));
    }
    have += static_cast<size_t>(n);
    // A short read of a regular file is its end; a full buffer means it
    // grew since it was examined, and it is read on to its end or the limit.
    if (n == 0 || have < text.size()) break;
    if (have > limit) break;
    text.resize(std::min(text.size() * 2, limit + 1));
  }
  text.resize(have);
  return text;
}

}  // namespace

std::string systemCause(int error) {
  std::string text = std::strerror(error);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string mcpDigest(std::string_view text) { return sha256::hex(text); }

// The map iterates in path order, so equal contents give an equal revision. The zero byte after
// each field keeps the boundaries apart: path "ab" with digest "c" and path "a" with digest "bc"
// would otherwise feed the hasher the same bytes.
std::string projectRevision(const FileMap& digests) {
  sha256::Hasher hasher;
  for (const auto& [path, digest] : digests) {
    hasher.update(path);
    hasher.update(std::string_view("\0", 1));
    hasher.update(digest);
    hasher.update(std::string_view("\0", 1));
  }
  return sha256::toHex(hasher.finish());
}

bool mcpAllowedProjectPath(std::string_view path) {
  // Compared with the whole path, so only the root's own manifest and lock qualify;
  // "sub/tavrine.json" goes on to the extension test and is refused there.
  if (path == "tavrine.json" || path == "tavrine.lock") return true;
  const size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string extension = lower(last.substr(dot));
  return extension == ".tvn" || extension == ".md" || extension == ".markdown";
}

bool mcpIgnoredProjectDirectory(std::string_view name) {
  return name == "out" || name == ".git" || name == "dist" || name == "build" || name == ".tavrine" ||
         name == "node_modules";
}

namespace {

bool sourceProjectPath(std::string_view path) {
  if (path == "tavrine.json" || path == "tavrine.lock") return true;
  return path.size() >= 4 && lower(path.substr(path.size() - 4)) == ".tvn";
}

}  // namespace

Result<ProjectFiles> loadProjectFiles(const Config& config) {
  ProjectFiles loaded;
  FileMap& files = loaded.files;
  const uint64_t limit = static_cast<uint64_t>(config.maxFileBytes);
  // Depth first, each directory's entries in ascending order of their names.
  struct Level {
    std::string relative;  // "" for the root
    Listing listing;
    size_t next = 0;
  };
  auto root = listDirectory(AT_FDCWD, config.root, config.root);
  if (!root) return std::unexpected(root.error());
  // Holds one open descriptor for each level from the root down to the current directory. A
  // level's descriptor is closed when it is popped, or by closeAll on a failing return.
  std::vector<Level> stack;
  stack.push_back(Level{"", std::move(*root)});
  // Leaves the closed levels on the stack, so a return must follow; carrying on would use or close
  // their descriptors again.
  auto closeAll = [&] {
    for (Level& l : stack) ::close(l.listing.fd);
  };
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.next >= top.listing.entries.size()) {
      ::close(top.listing.fd);
      stack.pop_back();
      continue;
    }
    const auto& [name, type] = top.listing.entries[top.next++];
    const int dirfd = top.listing.fd;
    const std::string relative = top.relative.empty() ? name : top.relative + "/" + name;
    unsigned char kind = type;
    if (kind == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;  // gone since the listing
        const int e = errno;
        closeAll();
        return fail("lstat " + joinRoot(config, relative) + ": " + systemCause(e));
      }
      kind = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_FIFO;
    }
    // A link to a directory is not DT_DIR and is not entered. It goes on to the name test, where a
    // link called "docs" is passed over and one called "docs.md" ends up in leftOut.
    if (kind == DT_DIR) {
      if (mcpIgnoredProjectDirectory(name)) continue;
      auto listing = listDirectory(dirfd, name, joinRoot(config, relative));
      if (!listing) {
        closeAll();
        return std::unexpected(listing.error());
      }
      stack.push_back(Level{relative, std::move(*listing)});  // `top` is invalid from here
      continue;
    }
    if (!mcpAllowedProjectPath(relative)) continue;
    // A source the tools cannot see whole would make every answer wrong; a
    // document they cannot is only left out, saying why.
    const bool source = sourceProjectPath(relative);
    // Gives an Error when the load must end and nothing when the entry may be skipped. It closes
    // the directories but not the file's own descriptor, which has to be closed before the call.
    auto refuse = [&](std::string message, std::string why) -> std::optional<Error> {
      if (source) {
        closeAll();
        return Error(std::move(message));
      }
      loaded.leftOut.emplace(relative, std::move(why));
      return std::nullopt;
    };
    const std::string notRegular = "workspace path is not a regular file: " + relative;
    if (kind != DT_REG) {
      if (auto e = refuse(notRegular, "not a regular file")) return std::unexpected(std::move(*e));
      continue;
    }
    // O_NONBLOCK keeps the open from waiting for a writer if the entry has become a FIFO since the
    // listing; the fstat below then turns it away.
    const int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      const int e = errno;
      auto r = e == ELOOP ? refuse(notRegular, "not a regular file")
                          : refuse("open " + joinRoot(config, relative) + ": " + systemCause(e),
                                   "cannot be opened: " + systemCause(e));
      if (r) return std::unexpected(std::move(*r));
      continue;
    }
    struct stat st;
    // Asks about the open descriptor rather than the name, so the kind and size are those of the
    // file that is then read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      if (auto e = refuse(notRegular, "not a regular file")) return std::unexpected(std::move(*e));
      continue;
    }
    const std::string tooLarge = fmt::format("larger than the {}-byte file limit", config.maxFileBytes);
    if (static_cast<uint64_t>(st.st_size) > limit) {
      ::close(fd);
      if (auto e = refuse(fmt::format("workspace file exceeds {} bytes: {}", config.maxFileBytes, relative), tooLarge))
        return std::unexpected(std::move(*e));
      continue;
    }
    auto text = readBounded(fd, static_cast<size_t>(st.st_size), limit, joinRoot(config, relative));
    ::close(fd);
    if (!text) {
      if (auto e = refuse(text.error().message, "cannot be read")) return std::unexpected(std::move(*e));
      continue;
    }
    // The length is checked again because the file may have grown after fstat. It decides the
    // reason given, since text cut off at limit + 1 bytes may end inside a character and fail the
    // UTF-8 test for that alone.
    if (text->size() > limit || !utf8::isValid(*text)) {
      if (auto e = refuse("workspace file is oversized or invalid UTF-8: " + relative,
                          text->size() > limit ? tooLarge : "not valid UTF-8"))
        return std::unexpected(std::move(*e));
      continue;
    }
    files.emplace(relative, std::move(*text));
  }
  return loaded;
}

Result<Workspace> loadWorkspace(const Config& config) {
  auto files = loadProjectFiles(config);
  if (!files) return std::unexpected(files.error());
  auto sources = cmd::loadSourceWorkspace(config.root);
  if (!sources) return std::unexpected(sources.error());
  Workspace ws;
  ws.root = std::move(sources->root);
  ws.entry = std::move(sources->entry);
  ws.sources = FileMap(sources->sources.begin(), sources->sources.end());
  ws.files = std::move(files->files);
  ws.leftOut = std::move(files->leftOut);
  // Runs over ws.files because the map it was moved from no longer has dependable contents.
  // Documents in leftOut get no digest, so editing one that stays left out does not change the
  // revision.
  for (const auto& [path, text] : ws.files) ws.digests.emplace(path, mcpDigest(text));
  ws.revision = projectRevision(ws.digests);
  return ws;
}

// A path that cleaning would change is refused, not rewritten. Extensions and ignored directories
// are not judged here; readResource covers them by looking the result up among the loaded files.
Result<std::string> cleanWorkspacePath(const Config& config, std::string_view path, bool mustExist) {
  const std::string cleaned = CleanSlashPath(path);
  if (path.empty() || path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos ||
      path.front() == '/' || cleaned != path || path == "." || path == ".." || path.starts_with("../"))
    return fail("workspace path must be a normalized relative path");
  const std::string relative(path);
  // lstat leaves a link unfollowed only in the last component, so each parent is tested by itself
  // from the root down: for "a/b/c.tvn" first "a", then "a/b".
  for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1)) {
    const std::string parent = joinRoot(config, relative.substr(0, slash));
    struct stat st;
    if (::lstat(parent.c_str(), &st) != 0) {
      // An absent parent is accepted so that a new file may name a new directory; with mustExist
      // the final lstat reports it.
      if (errno == ENOENT) continue;
      return fail("inspect workspace parent " + relative + ": " + systemCause(errno));
    }
    if (!S_ISDIR(st.st_mode)) return fail("workspace path parent is not a real directory");
  }
  struct stat st;
  if (::lstat(joinRoot(config, relative).c_str(), &st) != 0) {
    if (errno == ENOENT && !mustExist) return relative;
    return fail("inspect workspace path " + relative + ": " + systemCause(errno));
  }
  if (!S_ISREG(st.st_mode)) return fail("workspace path is not a regular file");
  return relative;
}

std::string escapeSegment(std::string_view text) { return url::EscapeSegment(text); }

std::string mcpWorkspaceURI(std::string_view path) { return "tavrine://workspace/" + escapeSegment(path); }

std::optional<std::string> decodePercent(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // "%4" is refused, as 0 + 2 >= 2; "%41" passes, as 2 < 3, and gives 4 * 16 + 1 = 65, the
    // letter "A".
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

}  // namespace tavrine::mcp
