/*
 * Wraps POSIX file calls so that failures come back as Error values naming the operation and the
 * path. The path helpers work on text alone, except absolutePath(), which asks for the working
 * directory. Both readers open a descriptor and pass it to readUpTo(), while the file writers
 * share writeAll(). A temporary file starts in makeTempFile(), which hands its open descriptor to
 * the caller, and ends in finishTempFile(), which closes it.
 */
#include "support/files.h"

#include "support/slash_path.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace tavrine::files {

namespace {

// Owns one descriptor and closes it on every return path. Copying is deleted because two owners
// would close the same number twice; a negative value from a failed open is left alone.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads until the end or until more than `limit` bytes were read, straight
// into the result; `expected` (the size the file had) sizes it up front.
Result<std::string> readUpTo(int fd, size_t limit, const std::string& path, size_t expected = 0) {
  std::string out;
  // The extra byte leaves room for the read that reports the end: a 10-byte file gets an 11-byte
  // buffer, so the second read returns 0 without growing it.
  out.resize(std::min(expected, limit) + 1);
  size_t got = 0;
  while (got <= limit) {
    // Growth stops at limit + 1 bytes. That one byte over the limit is how a caller learns that
    // the file is too long.
    if (got == out.size()) out.resize(std::min(limit + 1, std::max<size_t>(out.size() * 2, 65536)));
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(osError("read", path, errno));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return out;
}

}  // namespace

Error osError(std::string_view op, std::string_view path, int code) {
  std::string m(op);
  m += ' ';
  m += path;
  m += ": ";
  m += std::strerror(code);
  return Error(std::move(m));
}

std::string cleanPath(std::string_view path) { return CleanSlashPath(path); }

std::string joinPath(std::string_view a, std::string_view b) {
  // Without this case an empty `a` would turn the relative "b" into the absolute "/b".
  if (a.empty()) return b.empty() ? "" : cleanPath(b);
  if (b.empty()) return cleanPath(a);
  std::string joined(a);
  joined += '/';
  joined += b;
  return cleanPath(joined);
}

Result<std::string> absolutePath(std::string_view path) {
  if (!path.empty() && path.front() == '/') return cleanPath(path);
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // ERANGE means only that the buffer is too small, so it is doubled and the call repeated.
    if (errno != ERANGE) return std::unexpected(osError("getwd", ".", errno));
    buffer.resize(buffer.size() * 2);
  }
  return joinPath(buffer.data(), path);
}

std::string baseName(std::string_view path) {
  const std::string clean = cleanPath(path);
  // The root ends in its own slash, so the general rule below would give an empty name.
  if (clean == "/") return "/";
  const size_t slash = clean.rfind('/');
  return slash == std::string::npos ? clean : clean.substr(slash + 1);
}

std::string dirName(std::string_view path) {
  const std::string clean = cleanPath(path);
  const size_t slash = clean.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return clean.substr(0, slash);
}

Result<std::string> readFile(const std::string& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(osError("open", path, errno));
  struct stat st {};
  // The size is only a hint for the first allocation; when fstat fails or the file is not regular,
  // reading starts small and grows.
  const size_t expected = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) : 0;
  // Practically no limit, yet low enough that limit + 1 in readUpTo() does not wrap to zero.
  return readUpTo(fd.get(), SIZE_MAX - 2, path, expected);
}

Result<std::string> readRegularFile(const std::string& path, size_t limit, bool followLinks) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer before the type
  // check refuses it.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW)));
  if (fd.get() < 0) return std::unexpected(osError("open", path, errno));
  struct stat st {};
  // Examines the open descriptor rather than the path, so the type checked is that of the file
  // being read even if the path is replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(osError("stat", path, errno));
  if (!S_ISREG(st.st_mode)) return fail(path + " is not a regular file");
  auto bytes = readUpTo(fd.get(), limit, path, static_cast<size_t>(st.st_size));
  if (!bytes) return bytes;
  if (bytes->size() > limit) return fail("file exceeds " + std::to_string(limit) + " bytes");
  return bytes;
}

Result<void> writeAll(int fd, std::string_view bytes, const std::string& path) {
  size_t done = 0;
  // write() may take fewer bytes than offered, so each round continues after those already
  // written.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(osError("write", path, errno));
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

Result<void> writeNewFile(const std::string& path, std::string_view bytes, unsigned mode) {
  // O_EXCL makes creation fail if the name exists. The file starts private to its owner, and
  // fchmod then sets the requested mode, which the umask does not reduce.
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return std::unexpected(osError("open", path, errno));
  if (::fchmod(fd.get(), mode) != 0) return std::unexpected(osError("chmod", path, errno));
  if (auto r = writeAll(fd.get(), bytes, path); !r) return r;
  return {};
}

Result<bool> exists(const std::string& path) {
  struct stat st {};
  // lstat looks at a link itself, so a dangling link counts as existing.
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return std::unexpected(osError("lstat", path, errno));
}

Result<void> makeDirectories(const std::string& path, unsigned mode) {
  const std::string clean = cleanPath(path);
  struct stat st {};
  if (::stat(clean.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(osError("mkdir", clean, ENOTDIR));
  }
  const std::string parent = dirName(clean);
  // The recursion climbs until a directory exists or the path is its own parent, as "/" and "."
  // are: "a/b" asks for "a", which asks for ".".
  if (parent != clean) {
    if (auto r = makeDirectories(parent, mode); !r) return r;
  }
  // EEXIST is accepted because another process may have made the directory since the stat above.
  if (::mkdir(clean.c_str(), mode) != 0 && errno != EEXIST)
    return std::unexpected(osError("mkdir", clean, errno));
  return {};
}

std::string randomSuffix() {
  unsigned char bytes[8];
  size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may be interrupted or return fewer bytes than asked, so the loop collects the
    // rest.
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    got += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

Result<std::string> makeTempDirectory(const std::string& parent, std::string_view prefix) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = joinPath(parent, std::string(prefix) + randomSuffix());
    if (::mkdir(path.c_str(), 0700) == 0) {
      if (::chmod(path.c_str(), 0700) != 0) {
        // Saved first, since the cleanup call may overwrite errno.
        const int e = errno;
        ::rmdir(path.c_str());
        return std::unexpected(osError("chmod", path, e));
      }
      return path;
    }
    // Only a name collision is worth another random suffix; other errors would most likely repeat.
    if (errno != EEXIST) return std::unexpected(osError("mkdir", path, errno));
  }
  return fail("mkdir " + parent + ": no unused temporary name");
}

Result<TempFile> makeTempFile(const std::string& parent, std::string_view prefix,
                              std::string_view suffix) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    TempFile f;
    f.path = joinPath(parent, std::string(prefix) + randomSuffix() + std::string(suffix));
    f.fd = ::open(f.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (f.fd >= 0) {
      if (::fchmod(f.fd, 0600) != 0) {
        const int e = errno;
        ::close(f.fd);
        ::unlink(f.path.c_str());
        return std::unexpected(osError("chmod", f.path, e));
      }
      return f;
    }
    if (errno != EEXIST) return std::unexpected(osError("open", f.path, errno));
  }
  return fail("open " + parent + ": no unused temporary name");
}

// Consumes the descriptor whether or not the write succeeds: it is closed and set to -1, so the
// caller must not use it again. The first error is the one returned, and on success the file stays
// at its path.
Result<void> finishTempFile(TempFile& file, std::string_view bytes) {
  Result<void> r = writeAll(file.fd, bytes, file.path);
  if (r && ::fsync(file.fd) != 0) r = std::unexpected(osError("sync", file.path, errno));
  const int closed = ::close(file.fd);
  file.fd = -1;
  if (r && closed != 0) r = std::unexpected(osError("close", file.path, errno));
  if (!r) ::unlink(file.path.c_str());
  return r;
}

int renameNoReplace(const std::string& from, const std::string& to) {
  // The kernel checks and renames in one step, leaving no gap in which another process could
  // create `to`.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  return errno;
}

void removeAll(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace tavrine::files
