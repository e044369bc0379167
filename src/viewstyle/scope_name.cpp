/*
 * Hashes an application name into a scope name; the 16-character buffer fits a 64-bit value in
 * hexadecimal, which gets no zero padding.
 */
#include <charconv>
#include <cstdint>

#include "support/fnv1a.h"
#include "viewstyle/style.h"

namespace tavrine::viewstyle {

std::string ScopeName(std::string_view applicationName) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, Fnv1a64(applicationName), 16).ptr;
  return "tvn-" + std::string(digits, end);
}

}  // namespace tavrine::viewstyle
