/*
 * Renders an error's position and message; an empty path takes its colon with it.
 */
#include "value/runtime_error.h"

#include <fmt/format.h>

namespace tavrine::value {

std::string RuntimeError::text() const {
  if (path.empty()) return fmt::format("{}:{}: {}", line, column, message);
  return fmt::format("{}:{}:{}: {}", path, line, column, message);
}

}  // namespace tavrine::value
