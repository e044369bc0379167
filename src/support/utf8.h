// UTF-8 as the system reads it: every byte that does not start a valid
// sequence is one code point of its own (shown as U+FFFD).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrine::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t rune;    // U+FFFD for an invalid byte
  uint8_t length;   // bytes consumed, 1 to 4 (1 for an invalid byte)
  bool valid;       // false when the byte at the position starts no valid sequence
};

// Decodes the code point at `pos` (< text.size()). Overlong forms, surrogates
// and values above U+10FFFF are invalid.
Decoded decode(std::string_view text, size_t pos);
bool isValid(std::string_view text);
size_t countRunes(std::string_view text);
// Byte offset of code point number `index`; text.size() when there are fewer.
size_t byteOffsetOfRune(std::string_view text, size_t index);
// Code points [start, end) as a view of the same bytes (invalid bytes kept).
std::string_view sliceRunes(std::string_view text, size_t start, size_t end);
void append(std::string& out, char32_t rune);
std::string encode(char32_t rune);
// Each invalid byte replaced by U+FFFD.
std::string repair(std::string_view text);

}  // namespace tavrine::utf8
