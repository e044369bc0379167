// Runs a test body in a child process whose address space may grow by at
// most a given number of bytes past what the test process already maps, and
// hands back the text the body returned. An input that should end in one
// diagnostic but fills memory then fails the test (the child dies on the
// limit) instead of passing slowly on a large machine.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace tavrine::testing {

// The bytes of address space this process maps now.
inline size_t mappedBytes() {
  size_t pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%zu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// `body()` in a child limited to `extra` more bytes of address space; its
// text, or nullopt (with a test failure saying how the child ended) when
// the child did not finish. AddressSanitizer maps terabytes of shadow up
// front, and ThreadSanitizer shadows every byte the body allocates several
// times over, so under either the body runs without the limit.
inline std::optional<std::string> underMemoryCeiling(size_t extra, const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return std::nullopt;
  }
  const size_t limit = mappedBytes() + extra;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    rlimit r{limit, limit};
    setrlimit(RLIMIT_AS, &r);
#else
    (void)limit;
#endif
    const std::string text = body();
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
      if (n <= 0) _exit(3);
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return out;
  if (WIFSIGNALED(status))
    ADD_FAILURE() << "the child ended on signal " << WTERMSIG(status) << " under a ceiling of " << extra << " bytes";
  else
    ADD_FAILURE() << "the child exited with " << WEXITSTATUS(status) << " under a ceiling of " << extra << " bytes";
  return std::nullopt;
}

}  // namespace tavrine::testing
