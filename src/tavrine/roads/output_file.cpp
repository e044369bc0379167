/*
 * Writes a file directly with POSIX calls and turns errno into the error's message.
 */
#include "tavrine/roads/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavrine::cmd {

namespace {

Error writeError(const std::string& path, int code) { return Error("write " + path + ": " + std::strerror(code)); }

}  // namespace

Result<void> writeOutputFile(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(writeError(path, errno));
  size_t done = 0;
  while (done < bytes.size()) {
    // One call may take fewer bytes than offered: if 600 of 1000 go out, the next starts at 600
    // with 400 left.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close may overwrite errno.
      int err = errno;
      ::close(fd);
      return std::unexpected(writeError(path, err));
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close.
  if (::close(fd) != 0) return std::unexpected(writeError(path, errno));
  return {};
}

}  // namespace tavrine::cmd
