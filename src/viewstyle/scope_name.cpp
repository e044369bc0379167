#include <charconv>
#include <cstdint>

#include "viewstyle/style.h"

namespace tavrine::viewstyle {

std::string ScopeName(std::string_view applicationName) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char byte : applicationName) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, hash, 16).ptr;
  return "tvn-" + std::string(digits, end);
}

}  // namespace tavrine::viewstyle
