/*
 * Cuts one source line into tokens for a window of code point columns. sourceTokens chooses how
 * the line is read, as bytes when the part it needs is ASCII and as decoded code points otherwise,
 * and scan applies the same rules to both. Scanning starts at column 0 even for a later window,
 * because an earlier quote or "#" decides what the following characters are; each token is then
 * clipped to the window.
 */
#include "sourcelex/tokenizer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "support/unicode.h"
#include "support/utf8.h"

namespace tavrine::sourcelex {

namespace {

// Each character here ends a word and has a branch in scan that begins a token with it. Digits and
// "?" are absent, so "a1" and "empty?" stay whole words.
bool isDelimiterChar(char32_t c) {
  switch (c) {
    case '[': case ']': case '(': case ')': case '{': case '}':
    case '"': case '\'': case ':': case ',': case '#':
    case '+': case '-': case '*': case '/': case '%': case '=': case '<': case '>':
      return true;
    default:
      return false;
  }
}

bool isSpaceChar(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return unicode::isSpace(c);
}

bool isDelimiter(char32_t c) { return isSpaceChar(c) || isDelimiterChar(c); }

bool isDigitChar(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return unicode::isDigit(c);
}

bool isOperatorStart(char32_t c) {
  switch (c) {
    case '+': case '-': case '*': case '/': case '%': case '=': case '<': case '>': return true;
    default: return false;
  }
}

bool isPunctuation(char32_t c) {
  switch (c) {
    case '[': case ']': case '(': case ')': case '{': case '}': case '\'': case ',': return true;
    default: return false;
  }
}

// The code points of the part of a line that is scanned, and how to turn
// a span of them back into text. ASCII lines are read as their bytes.
struct AsciiLine {
  std::string_view bytes;
  size_t size() const { return bytes.size(); }
  char32_t operator[](size_t i) const { return static_cast<unsigned char>(bytes[i]); }
  std::string text(size_t a, size_t b) const { return std::string(bytes.substr(a, b - a)); }
  std::string_view raw(size_t a, size_t b) const { return bytes.substr(a, b - a); }
};

struct DecodedLine {
  std::string_view bytes;
  std::vector<char32_t> runes;
  std::vector<uint32_t> offsets;  // byte offset of each rune, plus the end
  bool valid = true;
  size_t size() const { return runes.size(); }
  char32_t operator[](size_t i) const { return runes[i]; }
  std::string_view raw(size_t a, size_t b) const {
    return bytes.substr(offsets[a], offsets[b] - offsets[a]);
  }
  std::string text(size_t a, size_t b) const {
    std::string_view piece = raw(a, b);
    return valid ? std::string(piece) : utf8::repair(piece);
  }
};

template <class Line>
value::Ref<Tokens> scan(const Line& line, int64_t start, int64_t end) {
  auto tokens = value::make<Tokens>();
  const size_t n = line.size();
  // The casts need 0 <= start <= end, which sourceTokens ensures. Clamping to n makes a window
  // beyond the line empty.
  const size_t windowStart = std::min<size_t>(static_cast<size_t>(start), n);
  const size_t windowEnd = std::min<size_t>(static_cast<size_t>(end), n);
  tokens->reserve(std::min<size_t>(16, windowEnd - windowStart));

  // Clips a token to the window and counts its column from the window's start. In "let name" with
  // window 6 to 8, "name" spans 4 to 8 and comes out as "me" at column 0, with the kind of the
  // whole word.
  auto emit = [&](size_t a, size_t b, TokenKind kind) {
    size_t from = std::max(a, windowStart);
    size_t to = std::min(b, windowEnd);
    if (from >= to) return;
    tokens->push(value::make<Token>(static_cast<int64_t>(from - windowStart), kindString(kind),
                                    value::make<TokenString>(line.text(from, to))));
  };
  auto runWhile = [&](size_t j, auto pred) {
    while (j < n && pred(line[j])) ++j;
    return j;
  };
  auto notDelimiter = [](char32_t c) { return !isDelimiter(c); };

  size_t i = 0;
  while (i < n && i < windowEnd) {
    const char32_t c = line[i];
    size_t j;
    TokenKind kind;
    if (isSpaceChar(c)) {
      ++i;
      continue;
    } else if (c == '#') {
      j = n;
      kind = TokenKind::Comment;
    } else if (c == '"') {
      j = i + 1;
      while (j < n) {
        // A backslash takes the next character with it, so an escaped quote does not close the
        // string. As the last character it is stepped over alone, and an unclosed string runs to
        // the end.
        if (line[j] == '\\' && j + 1 < n) {
          j += 2;
        } else if (line[j++] == '"') {
          break;
        }
      }
      kind = TokenKind::String;
    } else if (c == ':') {
      j = runWhile(i + 1, notDelimiter);
      kind = TokenKind::Property;
    } else if (isDigitChar(c)) {
      // A sign is not part of the run: "1e5" is one number, but "1e-5" becomes "1e", "-" and "5".
      j = runWhile(i + 1, [](char32_t d) {
        return d == '.' || d == 'e' || d == 'E' || d == '_' || isDigitChar(d);
      });
      kind = TokenKind::Number;
    } else if (isOperatorStart(c)) {
      // Only these four characters extend an operator, so "->" is one token and "--" is two.
      j = runWhile(i + 1, [](char32_t d) { return d == '=' || d == '<' || d == '>' || d == '?'; });
      kind = TokenKind::Operator;
    } else if (isPunctuation(c)) {
      j = i + 1;
      kind = TokenKind::Punctuation;
    } else {
      j = runWhile(i + 1, notDelimiter);
      kind = wordTokenKind(line.raw(i, j));
    }
    emit(i, j, kind);
    // Every branch that gets here has set j to at least i + 1, so the loop always moves on.
    i = j;
  }
  return tokens;
}

}  // namespace

// Gives the byte length of the first `end` code points plus the rest of a word they cut into. For
// "héllo x" and end 2 the count stops after 3 bytes, and the word carries it on to 6.
size_t sourceTokenViewportPrefix(std::string_view line, int64_t end) {
  if (end <= 0 || line.empty()) return 0;
  size_t pos = 0;
  int64_t count = 0;
  while (pos < line.size() && count < end) {
    pos += utf8::decode(line, pos).length;
    ++count;
  }
  while (pos < line.size()) {
    utf8::Decoded d = utf8::decode(line, pos);
    if (isDelimiter(d.rune)) break;
    pos += d.length;
  }
  return pos;
}

value::Ref<Tokens> sourceTokens(std::string_view line, int64_t start, int64_t end) {
  if (start < 0) start = 0;
  if (end < start) end = start;
  // Byte path: while everything up to the window's end (and the rest of a
  // straddling word) is ASCII, bytes are code points.
  size_t limit = std::min<size_t>(line.size(), static_cast<size_t>(end));
  bool ascii = true;
  for (size_t k = 0; k < limit && ascii; ++k) ascii = static_cast<unsigned char>(line[k]) < 0x80;
  if (ascii) {
    // A word across the window's end is needed whole, since its kind is looked up from all of it.
    // A non-ASCII byte inside it forces the decoding path; one after the next delimiter does not
    // matter.
    size_t k = limit;
    while (k < line.size()) {
      unsigned char b = static_cast<unsigned char>(line[k]);
      if (b >= 0x80) {
        ascii = false;
        break;
      }
      if (isDelimiter(b)) break;
      ++k;
    }
    if (ascii) return scan(AsciiLine{line.substr(0, k)}, start, end);
  }

  DecodedLine decoded;
  decoded.bytes = line.substr(0, sourceTokenViewportPrefix(line, end));
  decoded.runes.reserve(decoded.bytes.size());
  decoded.offsets.reserve(decoded.bytes.size() + 1);
  for (size_t pos = 0; pos < decoded.bytes.size();) {
    utf8::Decoded d = utf8::decode(decoded.bytes, pos);
    decoded.runes.push_back(d.rune);
    decoded.offsets.push_back(static_cast<uint32_t>(pos));
    // One malformed sequence marks the whole decoded part, and the text of each of its tokens then
    // goes through repair.
    decoded.valid = decoded.valid && d.valid;
    pos += d.length;
  }
  // The closing offset lets raw reach the last code point: "é=" has offsets 0, 2 and 3, so raw(1,
  // 2) is the byte from 2 to 3.
  decoded.offsets.push_back(static_cast<uint32_t>(decoded.bytes.size()));
  return scan(decoded, start, end);
}

}  // namespace tavrine::sourcelex
