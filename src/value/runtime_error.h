// The error of a failed run.
#pragma once

#include <cstdint>
#include <string>

namespace tavrine::value {

struct RuntimeError {
  std::string path;
  int64_t line = 1;
  int64_t column = 1;
  std::string message;

  // "path:line:column: message", or "line:column: message" without a path.
  std::string text() const;
};

}  // namespace tavrine::value
