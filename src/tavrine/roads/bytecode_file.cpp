#include "tavrine/roads/bytecode_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "bytecode/codec.h"

namespace tavrine::cmd {
namespace {

std::string errnoText(int err) {
  std::string text = std::strerror(err);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

Result<std::string> readArtifactFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(fmt::format("open {}: {}", path, errnoText(errno)));
  // One byte past the module limit is enough for the decoder's size check.
  const size_t cap = size_t(bytecode::kMaxFileBytes) + 1;
  std::string bytes;
  // A regular file says its size: one over the limit is refused, with the
  // decoder's message, before anything is read; one within it is read into
  // a buffer of its size (plus the byte that shows it grew meanwhile).
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (static_cast<uint64_t>(st.st_size) >= cap) {
      ::close(fd);
      return fail(fmt::format("decode {}: bytecode module exceeds {} bytes", path, bytecode::kMaxFileBytes));
    }
    bytes.reserve(static_cast<size_t>(st.st_size) + 1);
  }
  char buffer[1 << 16];
  while (bytes.size() < cap) {
    ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, cap - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return fail(fmt::format("read {}: {}", path, errnoText(err)));
    }
    if (n == 0) break;
    bytes.append(buffer, size_t(n));
  }
  ::close(fd);
  return bytes;
}

Result<bytecode::Module> loadBytecodeFile(const std::string& path, bytecode::PrepareFunction prepare) {
  auto bytes = readArtifactFile(path);
  if (!bytes) return std::unexpected(bytes.error());
  auto m = bytecode::DecodeOwned(*bytes, prepare);
  if (!m) return std::unexpected(wrap("decode " + path, m.error()));
  return m;
}

Result<std::string> absolutePath(const std::string& path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  if (ec) return fail(fmt::format("{}: {}", path, ec.message()));
  // Cleaned, as users read paths: no "." or ".." segments, no final slash.
  std::string text = abs.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace tavrine::cmd
