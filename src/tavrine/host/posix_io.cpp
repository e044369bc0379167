/*
 * Closes owned descriptors, words platform errors and writes whole buffers.
 */
#include "tavrine/host/posix_io.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tavrine::host {

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  // Marks the object empty, so a second reset or the destructor cannot close a number that has
  // since been reused.
  fd_ = -1;
}

std::string errnoText(int error) {
  // The GNU form: thread-safe, and it returns the table's own text.
  char buffer[128];
  return ::strerror_r(error, buffer, sizeof buffer);
}

Error platformError(std::string_view operation, std::string_view name, int error) {
  std::string m(operation);
  m += ' ';
  m += name;
  m += ": ";
  m += errnoText(error);
  return Error(std::move(m));
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take only part: if 4 of 10 bytes went out, the next round sends the other 6.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace tavrine::host
