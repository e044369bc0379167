/*
 * Splits a file descriptor's input into lines for the caller, one per `next` call. `next` looks
 * for a line feed in the buffer and calls `readMore` until it finds one, the input ends, or the
 * line grows too long. Both share the buffer and `start_`, the offset of the first byte not yet
 * handed out.
 */
#include "tavrine/repl/repl_lines.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tavrine/terminal/terminal_io.h"

namespace tavrine::repl {

namespace {

// The first read asks for this much; the buffer grows as a line needs.
constexpr size_t kFirstRead = 4096;

std::string lineOf(std::string_view raw) {
  if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  return std::string(raw);
}

}  // namespace

Result<size_t> LineReader::readMore() {
  // Drops the lines already handed out, which shifts every offset into the buffer.
  if (start_ > 0) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  const size_t have = buffer_.size();
  // Doubling: a long line costs a few reads, never one per 4 KiB.
  const size_t room = std::clamp(have, kFirstRead, kMaxLineBytes);
  buffer_.resize(have + room);
  for (;;) {
    ssize_t n = ::read(fd_, buffer_.data() + have, room);
    if (n >= 0) {
      buffer_.resize(have + static_cast<size_t>(n));
      if (n == 0) ended_ = true;
      return static_cast<size_t>(n);
    }
    if (errno == EINTR) continue;
    // Takes back the room added for the read, so the buffer again holds only real input.
    buffer_.resize(have);
    return std::unexpected(terminal::streamError("read stdin", errno));
  }
}

Result<std::optional<std::string>> LineReader::next() {
  size_t scanned = start_;
  for (;;) {
    const size_t lf = buffer_.find('\n', scanned);
    // The limit counts the line feed too.
    if (lf != std::string::npos && lf - start_ + 1 <= kMaxLineBytes) {
      std::string line = lineOf(std::string_view(buffer_).substr(start_, lf - start_));
      start_ = lf + 1;
      return line;
    }
    if (buffer_.size() - start_ >= kMaxLineBytes)
      return fail("read stdin: a line is longer than 1048576 bytes");
    if (ended_) {
      // A last line without a line feed is still returned; the call after it gives the empty
      // optional.
      if (start_ == buffer_.size()) return std::optional<std::string>();
      std::string line = lineOf(std::string_view(buffer_).substr(start_));
      start_ = buffer_.size();
      return line;
    }
    scanned = buffer_.size();
    // Kept relative to `start_` because `readMore` moves the bytes; the search then resumes
    // without rescanning the old ones.
    const size_t offset = scanned - start_;
    auto read = readMore();
    if (!read) return std::unexpected(read.error());
    scanned = start_ + offset;
  }
}

}  // namespace tavrine::repl
