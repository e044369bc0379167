/*
 * Appends text in double quotes, alternating between runs of plain ASCII copied whole and single
 * characters that are escaped or decoded. Input that is not valid UTF-8 is no failure: its bytes
 * show up as escapes.
 */
#include "support/quote.h"

#include "support/unicode.h"
#include "support/utf8.h"

namespace tavrine {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Writes exactly `digits` digits, highest first, padded with zeros; higher bits of value would be
// dropped. 0x7F with 2 digits gives 7f.
void appendHex(std::string& out, uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHex[(value >> shift) & 0xF]);
}

// The one-letter escapes of the rule, indexed by control code; 0 for none.
constexpr char kShortEscape[0x20] = {
    0, 0, 0, 0, 0, 0, 0, 'a', 'b', 't', 'n', 'v', 'f', 'r', 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,   0,   0,   0,   0,   0,   0,   0, 0,
};

inline bool asciiStands(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

}  // namespace

void appendQuoted(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  size_t pos = 0;
  while (pos < text.size()) {
    // Characters that stand as they are go out in one run.
    const size_t runStart = pos;
    while (pos < text.size() && asciiStands(static_cast<unsigned char>(text[pos]))) ++pos;
    if (pos != runStart) out.append(text.data() + runStart, pos - runStart);
    if (pos == text.size()) break;

    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      ++pos;
      if (c == '"' || c == '\\') {
        out.push_back('\\');
        out.push_back(static_cast<char>(c));
      } else if (c < 0x20 && kShortEscape[c] != 0) {
        out.push_back('\\');
        out.push_back(kShortEscape[c]);
      } else {
        // Controls without a letter, and DEL: byte 0x01 becomes \x01.
        out += "\\x";
        appendHex(out, c, 2);
      }
      continue;
    }
    const utf8::Decoded d = utf8::decode(text, pos);
    if (!d.valid) {
      out += "\\x";
      appendHex(out, c, 2);
      // Only one byte is passed over, so decoding starts afresh at the next one and a valid
      // character after a broken sequence is kept.
      ++pos;
      continue;
    }
    if (unicode::isPrint(d.rune)) {
      out.append(text.data() + pos, d.length);
    } else if (d.rune <= 0xFFFF) {
      out += "\\u";
      appendHex(out, d.rune, 4);
    } else {
      out += "\\U";
      appendHex(out, d.rune, 8);
    }
    pos += d.length;
  }
  out.push_back('"');
}

std::string quote(std::string_view text) {
  std::string out;
  appendQuoted(out, text);
  return out;
}

}  // namespace tavrine
