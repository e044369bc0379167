#include "jsonvalue/decoder.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "support/float_text.h"
#include "support/utf8.h"

namespace tavrine::jsonvalue::detail {

namespace {

constexpr std::string_view kReplacementBytes = "\xEF\xBF\xBD";

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// Bytes of 8-byte word `w` that are zero get their high bit set; the lowest
// set bit is exact (borrows only spill into higher bytes).
inline uint64_t zeroBytes(uint64_t w) { return (w - kOnes) & ~w & kHighs; }

// The first offset from `i` holding a byte that ends a plain run of string
// content: a quotation mark, a backslash, a control byte or a non-ASCII
// byte. Eight bytes at a time.
inline size_t skipPlainAscii(const unsigned char* s, size_t i, size_t n) {
  while (i + 8 <= n) {
    uint64_t w;
    std::memcpy(&w, s + i, 8);
    const uint64_t special = (w & kHighs) | ((w - kOnes * 0x20) & ~w & kHighs) |
                             zeroBytes(w ^ (kOnes * '"')) | zeroBytes(w ^ (kOnes * '\\'));
    if (special != 0) {
      // Little-endian: the lowest set bit marks the first special byte.
      return i + static_cast<size_t>(__builtin_ctzll(special) / 8);
    }
    i += 8;
  }
  while (i < n) {
    const unsigned c = s[i];
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return i;
    ++i;
  }
  return n;
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

inline int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes written into a string's whole room, which grows when a write
// would not fit; finish() cuts it to what was written. The room is never
// filled first (megabytes, for a document): only what is written is read.
class RoomWriter {
 public:
  explicit RoomWriter(std::string& out) : out_(out), used_(out.size()) { widen(out_.capacity()); }
  [[gnu::always_inline]] void put(char c) {
    if (used_ == out_.size()) grow(1);
    out_[used_++] = c;
  }
  [[gnu::always_inline]] void write(const char* from, size_t length) {
    if (out_.size() - used_ < length) grow(length);
    std::memcpy(out_.data() + used_, from, length);
    used_ += length;
  }
  // Whatever ends the string (a fault too) leaves only what was written.
  ~RoomWriter() { finish(); }
  RoomWriter(const RoomWriter&) = delete;
  RoomWriter& operator=(const RoomWriter&) = delete;
  void finish() { out_.resize(used_); }

 private:
  [[gnu::noinline]] void grow(size_t need) { widen(std::max(out_.size() * 2, used_ + need)); }
  void widen(size_t size) {
    out_.resize_and_overwrite(size, [](char*, size_t n) { return n; });
  }

  std::string& out_;
  size_t used_;
};

}  // namespace

Error errorAt(size_t offset, std::string_view reason) {
  std::string m = "invalid JSON at byte ";
  m += std::to_string(offset + 1);
  m += ": ";
  m += reason;
  return Error(std::move(m));
}

void writeValidUTF8(std::string& out, std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t run = 0;
  size_t i = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    const size_t len = utf8SequenceLength(s + i, n - i);
    if (len != 0) {
      i += len;
      continue;
    }
    out.append(text.data() + run, i - run);
    out.append(kReplacementBytes);
    run = ++i;
  }
  out.append(text.data() + run, n - run);
}

std::string replaceInvalidUTF8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  writeValidUTF8(out, text);
  return out;
}

std::optional<int64_t> convertInt(std::string_view text) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) i = 1;
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    if (__builtin_mul_overflow(magnitude, 10, &magnitude) ||
        __builtin_add_overflow(magnitude, digit, &magnitude))
      return std::nullopt;
  }
  constexpr uint64_t kMaxPositive = static_cast<uint64_t>(INT64_MAX);
  if (negative) {
    if (magnitude > kMaxPositive + 1) return std::nullopt;
    return static_cast<int64_t>(0 - magnitude);
  }
  if (magnitude > kMaxPositive) return std::nullopt;
  return static_cast<int64_t>(magnitude);
}

std::optional<double> convertFloat(std::string_view text) {
  double value = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  if (res.ec == std::errc() && res.ptr == text.data() + text.size() && std::isfinite(value))
    return value;
  // Out of range either way: the shared reader tells underflow (zero) from
  // overflow (refused).
  return floattext::parseDecimal(text);
}

Result<NumberText> Decoder::number() {
  const size_t start = index;
  if (source[index] == '-') {
    ++index;
    if (atEnd()) return failAt(start, "invalid number");
  }
  const char lead = peek();
  if (lead == '0') {
    ++index;
  } else if (lead >= '1' && lead <= '9') {
    ++index;
    while (isDigit(peek())) ++index;
  } else {
    return failAt(start, "invalid number");
  }
  bool isFloat = false;
  if (peekIs('.')) {
    ++index;
    if (!isDigit(peek())) return failHere("expected a digit after decimal point");
    while (isDigit(peek())) ++index;
    isFloat = true;
  }
  if (peekIs('e') || peekIs('E')) {
    ++index;
    if (peekIs('+') || peekIs('-')) ++index;
    if (!isDigit(peek())) return failHere("expected an exponent digit");
    while (isDigit(peek())) ++index;
    isFloat = true;
  }
  return NumberText{start, index, isFloat};
}

Result<std::string_view> Decoder::stringValue(std::string& buffer) {
  const auto* s = reinterpret_cast<const unsigned char*>(source.data());
  const size_t n = source.size();
  const size_t content = index + 1;
  size_t i = content;
  bool valid = true;
  for (;;) {
    i = skipPlainAscii(s, i, n);
    if (i >= n) return failAt(n, "unterminated String");
    const unsigned c = s[i];
    if (c == '"') break;
    if (c == '\\') {
      index = i;
      return escapedString(content, buffer);
    }
    if (c < 0x20) return failAt(i, "unescaped control character in String");
    const size_t len = utf8SequenceLength(s + i, n - i);
    if (len == 0) {
      valid = false;
      ++i;
    } else {
      i += len;
    }
  }
  index = i + 1;
  const std::string_view text = source.substr(content, i - content);
  if (valid) return text;
  buffer.clear();
  buffer.reserve(text.size() + 8);
  writeValidUTF8(buffer, text);
  return std::string_view(buffer);
}

Result<std::string_view> Decoder::escapedString(size_t contentStart, std::string& buffer) {
  const auto* s = reinterpret_cast<const unsigned char*>(source.data());
  const size_t n = source.size();
  buffer.clear();
  // Room for the string as it is written, up to its closing quotation
  // mark (the first after an even run of backslashes): what it decodes to
  // is no longer unless it holds invalid bytes, so a long string with
  // escapes (a document of many lines) is not copied over and over as it
  // grows from its first escape.
  size_t guess = n;
  for (size_t from = index; from < n;) {
    const void* quote = std::memchr(s + from, '"', n - from);
    if (!quote) break;
    const auto at = static_cast<size_t>(static_cast<const unsigned char*>(quote) - s);
    size_t slashes = 0;
    while (at - slashes > index && s[at - slashes - 1] == '\\') ++slashes;
    if (slashes % 2 == 0) {
      guess = at;
      break;
    }
    from = at + 1;
  }
  buffer.reserve(guess - contentStart + 16);
  writeValidUTF8(buffer, source.substr(contentStart, index - contentStart));
  // Written straight into the buffer's whole room, grown when a write
  // would not fit it: an append per run and a push_back per escape were a
  // call each, a quarter of the time of a string of short lines.
  RoomWriter out(buffer);
  for (;;) {
    if (index >= n) return failAt(n, "unterminated String");
    const unsigned c = s[index];
    if (c == '"') {
      ++index;
      out.finish();
      return std::string_view(buffer);
    }
    if (c == '\\') {
      if (index + 1 >= n) return failAt(n, "unterminated String escape");
      const char letter = source[index + 1];
      index += 2;
      switch (letter) {
        case '"': out.put('"'); break;
        case '/': out.put('/'); break;
        case '\\': out.put('\\'); break;
        case 'b': out.put('\b'); break;
        case 'f': out.put('\f'); break;
        case 'n': out.put('\n'); break;
        case 'r': out.put('\r'); break;
        case 't': out.put('\t'); break;
        case 'u': {
          auto cp = unicodeEscape();
          if (!cp) return std::unexpected(std::move(cp.error()));
          std::string encoded;
          utf8::append(encoded, *cp);
          out.write(encoded.data(), encoded.size());
          break;
        }
        default:
          return failAt(index - 1, "invalid String escape");
      }
      continue;
    }
    if (c < 0x20) return failHere("unescaped control character in String");
    if (c >= 0x80) {
      const size_t len = utf8SequenceLength(s + index, n - index);
      if (len == 0) {
        out.write(kReplacementBytes.data(), kReplacementBytes.size());
        ++index;
      } else {
        out.write(source.data() + index, len);
        index += len;
      }
      continue;
    }
    const size_t end = skipPlainAscii(s, index, n);
    out.write(source.data() + index, end - index);
    index = end;
  }
}

bool Decoder::hex4(uint32_t& value) {
  if (source.size() - index < 4) {
    index = source.size();
    return false;
  }
  uint32_t v = 0;
  for (size_t k = 0; k < 4; ++k) {
    const int h = hexValue(static_cast<unsigned char>(source[index + k]));
    if (h < 0) {
      index += k;
      return false;
    }
    v = (v << 4) | static_cast<uint32_t>(h);
  }
  index += 4;
  value = v;
  return true;
}

Result<char32_t> Decoder::unicodeEscape() {
  uint32_t high;
  if (!hex4(high)) return failHere("invalid Unicode escape");
  if (high < 0xD800 || high > 0xDFFF) return static_cast<char32_t>(high);
  if (high >= 0xDC00) return utf8::kReplacement;
  if (source.size() - index >= 6 && source[index] == '\\' && source[index + 1] == 'u') {
    const size_t partner = index;
    index += 2;
    uint32_t low;
    if (!hex4(low)) return failHere("invalid Unicode escape");
    if (low >= 0xDC00 && low <= 0xDFFF)
      return static_cast<char32_t>(0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
    // Not a pair: the second escape is read again on its own.
    index = partner;
  }
  return utf8::kReplacement;
}

Result<void> Decoder::checkString(bool& plain) {
  const auto* s = reinterpret_cast<const unsigned char*>(source.data());
  const size_t n = source.size();
  size_t i = index + 1;
  plain = true;
  for (;;) {
    i = skipPlainAscii(s, i, n);
    if (i >= n) return failAt(n, "unterminated String");
    const unsigned c = s[i];
    if (c == '"') break;
    if (c == '\\') {
      plain = false;
      if (i + 1 >= n) return failAt(n, "unterminated String escape");
      switch (source[i + 1]) {
        case '"': case '/': case '\\': case 'b': case 'f': case 'n': case 'r': case 't':
          i += 2;
          break;
        case 'u': {
          index = i + 2;
          auto cp = unicodeEscape();
          if (!cp) return std::unexpected(std::move(cp.error()));
          i = index;
          break;
        }
        default:
          return failAt(i + 1, "invalid String escape");
      }
      continue;
    }
    if (c < 0x20) return failAt(i, "unescaped control character in String");
    const size_t len = utf8SequenceLength(s + i, n - i);
    if (len == 0) {
      plain = false;
      ++i;
    } else {
      i += len;
    }
  }
  index = i + 1;
  return {};
}

}  // namespace tavrine::jsonvalue::detail
