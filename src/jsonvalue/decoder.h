// The grammar routines shared by the strict, lazy and record parsers, so
// that all three agree on what is JSON, where a fault lies and what every
// string decodes to. Internal to jsonvalue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.h"

namespace tavrine::jsonvalue::detail {

// At most this many arrays and objects may be open at once.
inline constexpr size_t kMaxDepth = 10000;

// "invalid JSON at byte N: reason", N being the 1-based position.
Error errorAt(size_t offset, std::string_view reason);

// Length of the valid UTF-8 sequence at `p` (1 to 4), or 0 when the byte
// starts no valid, complete sequence. Inline: the string scanners call it
// for every non-ASCII character.
inline size_t utf8SequenceLength(const unsigned char* p, size_t remaining) {
  const unsigned c0 = p[0];
  if (c0 < 0x80) return 1;
  if (c0 < 0xC2) return 0;
  auto cont = [](unsigned c) { return (c & 0xC0) == 0x80; };
  if (c0 < 0xE0) return remaining >= 2 && cont(p[1]) ? 2 : 0;
  if (c0 < 0xF0) {
    if (remaining < 3) return 0;
    const unsigned lo = c0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = c0 == 0xED ? 0x9F : 0xBF;
    return p[1] >= lo && p[1] <= hi && cont(p[2]) ? 3 : 0;
  }
  if (c0 < 0xF5) {
    if (remaining < 4) return 0;
    const unsigned lo = c0 == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = c0 == 0xF4 ? 0x8F : 0xBF;
    return p[1] >= lo && p[1] <= hi && cont(p[2]) && cont(p[3]) ? 4 : 0;
  }
  return 0;
}

// Writes `text` with every byte that starts no valid sequence replaced by
// U+FFFD, so a truncated sequence gives one U+FFFD per byte.
void writeValidUTF8(std::string& out, std::string_view text);
std::string replaceInvalidUTF8(std::string_view text);

// Where a scanned number lies and whether it has a fraction or exponent.
struct NumberText {
  size_t start;
  size_t end;
  bool isFloat;
};

// Exact conversions of a number already checked by `number`; nullopt when
// it lies outside the Int range or overflows binary64.
std::optional<int64_t> convertInt(std::string_view text);
std::optional<double> convertFloat(std::string_view text);

struct Decoder {
  std::string_view source;
  size_t index = 0;

  bool atEnd() const { return index >= source.size(); }
  // The byte at `index`, or NUL past the end (NUL is never a grammar byte
  // that the callers compare against).
  char peek() const { return index < source.size() ? source[index] : '\0'; }
  bool peekIs(char c) const { return index < source.size() && source[index] == c; }

  void skipSpace() {
    while (index < source.size()) {
      const char c = source[index];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
      ++index;
    }
  }

  std::unexpected<Error> failAt(size_t offset, std::string_view reason) const {
    return std::unexpected(errorAt(offset, reason));
  }
  std::unexpected<Error> failHere(std::string_view reason) const { return failAt(index, reason); }

  // The word at `index` ("true", "false" or "null"); "invalid literal" at
  // its first byte otherwise. The byte after the word is the caller's.
  Result<void> literal(std::string_view word) {
    if (source.size() - index < word.size() ||
        std::memcmp(source.data() + index, word.data(), word.size()) != 0)
      return failHere("invalid literal");
    index += word.size();
    return {};
  }

  // Checks the grammar of the number at `index` and moves past it.
  Result<NumberText> number();

  // The string at `index` (on its opening quotation mark), decoded. The
  // result views the source when the content needs no decoding, otherwise
  // `buffer`, which is overwritten.
  Result<std::string_view> stringValue(std::string& buffer);

  // After a "\u": the code point of the escape (a surrogate pair taken
  // together, a lone surrogate as U+FFFD).
  Result<char32_t> unicodeEscape();

  // Finds the closing quotation mark of the string opened at `index`,
  // checking it exactly as `stringValue` would decode it, without
  // decoding. `plain` tells whether the content can be used as it stands.
  Result<void> checkString(bool& plain);

 private:
  Result<std::string_view> escapedString(size_t contentStart, std::string& buffer);
  bool hex4(uint32_t& value);
};

}  // namespace tavrine::jsonvalue::detail
