#include "support/utf8.h"

#include <cstdint>
#include <cstring>

namespace tavrine::utf8 {

namespace {

constexpr Decoded kInvalid{kReplacement, 1, false};

inline bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the valid sequence at `pos`, or 0 when that byte starts none.
// The second-byte ranges exclude overlong forms (E0, F0), surrogates (ED)
// and values above U+10FFFF (F4).
inline size_t validLength(std::string_view text, size_t pos, char32_t& rune) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + pos;
  const size_t avail = text.size() - pos;
  const unsigned char c0 = s[0];
  if (c0 < 0x80) {
    rune = c0;
    return 1;
  }
  if (c0 < 0xC2) return 0;
  if (c0 < 0xE0) {
    if (avail < 2 || !isContinuation(s[1])) return 0;
    rune = (char32_t(c0 & 0x1F) << 6) | (s[1] & 0x3F);
    return 2;
  }
  if (c0 < 0xF0) {
    if (avail < 3) return 0;
    const unsigned char lo = c0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = c0 == 0xED ? 0x9F : 0xBF;
    if (s[1] < lo || s[1] > hi || !isContinuation(s[2])) return 0;
    rune = (char32_t(c0 & 0x0F) << 12) | (char32_t(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
    return 3;
  }
  if (c0 < 0xF5) {
    if (avail < 4) return 0;
    const unsigned char lo = c0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = c0 == 0xF4 ? 0x8F : 0xBF;
    if (s[1] < lo || s[1] > hi || !isContinuation(s[2]) || !isContinuation(s[3])) return 0;
    rune = (char32_t(c0 & 0x07) << 18) | (char32_t(s[1] & 0x3F) << 12) |
           (char32_t(s[2] & 0x3F) << 6) | (s[3] & 0x3F);
    return 4;
  }
  return 0;
}

// Every code point, valid or not, advances by at least one byte, so the
// walks below are linear.
inline size_t stepAt(std::string_view text, size_t pos) {
  const auto c = static_cast<unsigned char>(text[pos]);
  if (c < 0x80) return 1;
  char32_t ignored;
  const size_t n = validLength(text, pos, ignored);
  return n == 0 ? 1 : n;
}

// Past the ASCII bytes from `pos` in whole words of eight: most texts are
// ASCII throughout. Stops on the word holding the first byte with its high
// bit set, or fewer than eight bytes before the end.
inline size_t pastAsciiWords(std::string_view text, size_t pos) {
  while (text.size() - pos >= 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + pos, 8);
    if (word & 0x8080808080808080ULL) break;
    pos += 8;
  }
  return pos;
}

}  // namespace

Decoded decode(std::string_view text, size_t pos) {
  if (pos >= text.size()) return kInvalid;
  char32_t rune = 0;
  const size_t n = validLength(text, pos, rune);
  if (n == 0) return kInvalid;
  return Decoded{rune, static_cast<uint8_t>(n), true};
}

bool isValid(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    pos = pastAsciiWords(text, pos);
    if (pos == text.size()) break;
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    char32_t ignored;
    const size_t n = validLength(text, pos, ignored);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

size_t countRunes(std::string_view text) {
  size_t count = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    // Each ASCII byte is one character.
    const size_t ascii = pastAsciiWords(text, pos);
    count += ascii - pos;
    pos = ascii;
    if (pos >= text.size()) break;
    pos += stepAt(text, pos);
    ++count;
  }
  return count;
}

size_t byteOffsetOfRune(std::string_view text, size_t index) {
  size_t pos = 0;
  for (size_t i = 0; i < index && pos < text.size(); ++i) pos += stepAt(text, pos);
  return pos;
}

std::string_view sliceRunes(std::string_view text, size_t start, size_t end) {
  if (end < start) end = start;
  const size_t from = byteOffsetOfRune(text, start);
  const std::string_view rest = text.substr(from);
  const size_t length = byteOffsetOfRune(rest, end - start);
  return rest.substr(0, length);
}

void append(std::string& out, char32_t rune) {
  if (rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) rune = kReplacement;
  if (rune < 0x80) {
    out.push_back(static_cast<char>(rune));
  } else if (rune < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (rune >> 6)));
    out.push_back(static_cast<char>(0x80 | (rune & 0x3F)));
  } else if (rune < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (rune >> 12)));
    out.push_back(static_cast<char>(0x80 | ((rune >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (rune & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (rune >> 18)));
    out.push_back(static_cast<char>(0x80 | ((rune >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((rune >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (rune & 0x3F)));
  }
}

std::string encode(char32_t rune) {
  std::string out;
  append(out, rune);
  return out;
}

std::string repair(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    // Copy the longest valid run at once; most texts are valid throughout.
    const size_t runStart = pos;
    char32_t ignored;
    size_t n;
    while (pos < text.size() && (n = validLength(text, pos, ignored)) != 0) pos += n;
    out.append(text.substr(runStart, pos - runStart));
    if (pos < text.size()) {
      append(out, kReplacement);
      ++pos;
    }
  }
  return out;
}

}  // namespace tavrine::utf8
