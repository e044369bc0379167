// The loop's input as lines: a line ends at a line feed (a carriage return
// before it is dropped) and the last may lack one. A line may take up to
// 1 MiB with its line feed; a longer one is a read error, so one endless
// line cannot take all memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "support/error.h"

namespace tavrine::repl {

inline constexpr size_t kMaxLineBytes = 1'048'576;

class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // The next line, or none at the end of the input.
  Result<std::optional<std::string>> next();

 private:
  Result<size_t> readMore();

  int fd_;
  std::string buffer_;
  size_t start_ = 0;  // the unread part of buffer_ begins here
  bool ended_ = false;
};

}  // namespace tavrine::repl
