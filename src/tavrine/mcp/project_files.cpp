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

// The sorted entry names of a directory, "." and ".." left out.
Result<std::vector<std::string>> directoryNames(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return fail("open " + path + ": " + systemCause(errno));
  std::vector<std::string> names;
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int readError = errno;
  ::closedir(dir);
  if (readError != 0) return fail("read " + path + ": " + systemCause(readError));
  std::sort(names.begin(), names.end());
  return names;
}

// Reads at most `limit` bytes of a regular file opened without following
// a link.
Result<std::string> readBounded(const std::string& path, size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail("open " + path + ": " + systemCause(errno));
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return fail("read " + path + ": " + systemCause(e));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > limit) break;
  }
  ::close(fd);
  return text;
}

}  // namespace

std::string systemCause(int error) {
  std::string text = std::strerror(error);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string mcpDigest(std::string_view text) { return sha256::hex(text); }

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

Result<FileMap> loadProjectFiles(const Config& config) {
  FileMap files;
  const uint64_t limit = static_cast<uint64_t>(config.maxFileBytes);
  // Depth first, each directory's entries in ascending order of their names.
  struct Level {
    std::string relative;  // "" for the root
    std::vector<std::string> names;
    size_t next = 0;
  };
  auto rootNames = directoryNames(config.root);
  if (!rootNames) return std::unexpected(rootNames.error());
  std::vector<Level> stack;
  stack.push_back(Level{"", std::move(*rootNames)});
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.next >= top.names.size()) {
      stack.pop_back();
      continue;
    }
    const std::string& name = top.names[top.next++];
    const std::string relative = top.relative.empty() ? name : top.relative + "/" + name;
    const std::string absolute = joinRoot(config, relative);
    struct stat st;
    if (::lstat(absolute.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;  // gone since the listing
      return fail("lstat " + absolute + ": " + systemCause(errno));
    }
    if (S_ISDIR(st.st_mode)) {
      if (mcpIgnoredProjectDirectory(name)) continue;
      auto names = directoryNames(absolute);
      if (!names) return std::unexpected(names.error());
      stack.push_back(Level{relative, std::move(*names)});  // `top` is invalid from here
      continue;
    }
    if (!mcpAllowedProjectPath(relative)) continue;
    if (!S_ISREG(st.st_mode)) return fail("workspace path is not a regular file: " + relative);
    if (static_cast<uint64_t>(st.st_size) > limit)
      return fail(fmt::format("workspace file exceeds {} bytes: {}", config.maxFileBytes, relative));
    auto text = readBounded(absolute, limit);
    if (!text) return std::unexpected(text.error());
    if (text->size() > limit || !utf8::isValid(*text))
      return fail("workspace file is oversized or invalid UTF-8: " + relative);
    files.emplace(relative, std::move(*text));
  }
  return files;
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
  ws.files = std::move(*files);
  for (const auto& [path, text] : ws.files) ws.digests.emplace(path, mcpDigest(text));
  ws.revision = projectRevision(ws.digests);
  return ws;
}

Result<std::string> cleanWorkspacePath(const Config& config, std::string_view path, bool mustExist) {
  const std::string cleaned = CleanSlashPath(path);
  if (path.empty() || path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos ||
      path.front() == '/' || cleaned != path || path == "." || path == ".." || path.starts_with("../"))
    return fail("workspace path must be a normalized relative path");
  const std::string relative(path);
  for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1)) {
    const std::string parent = joinRoot(config, relative.substr(0, slash));
    struct stat st;
    if (::lstat(parent.c_str(), &st) != 0) {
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
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

}  // namespace tavrine::mcp
