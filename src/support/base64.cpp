/*
 * Converts between bytes and Base64 text, three bytes to four symbols. Both alphabets share one
 * encoder and one decoder, which take the alphabet or its reverse table as an argument. The padded
 * decode checks the length and strips the '=' signs before it calls the shared decoder; the
 * unpadded one passes its text straight on.
 */
#include "support/base64.h"

#include <array>
#include <cstdint>

namespace tavrine::base64 {

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Symbol values run from 0 to 63, so 0xFF cannot be mistaken for one.
constexpr uint8_t kNone = 0xFF;

constexpr std::array<uint8_t, 256> reverse(const char* alphabet) {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kNone;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<uint8_t>(i);
  return t;
}

constexpr auto kStandardReverse = reverse(kStandard);
constexpr auto kUrlReverse = reverse(kUrl);

std::string encodeWith(std::string_view bytes, const char* alphabet, bool pad) {
  std::string out;
  // Rounds up to whole groups: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters. Unpadded text may
  // need fewer.
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Packs 24 bits and cuts them into four indexes of six bits: "Man" is 0x4D616E, giving 19, 22,
    // 5 and 46, or "TWFu". The top index needs no mask since nothing lies above bit 23.
    const uint32_t v = (uint32_t(s[i]) << 16) | (uint32_t(s[i + 1]) << 8) | s[i + 2];
    out.push_back(alphabet[v >> 18]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    out.push_back(alphabet[v & 63]);
  }
  const size_t rest = bytes.size() - i;
  // A partial group is filled with zero bits on the right: "M" gives indexes 19 and 16, "TQ", and
  // "Ma" gives "TWE". The decoder checks that those filler bits are zero.
  if (rest == 1) {
    const uint32_t v = uint32_t(s[i]) << 16;
    out.push_back(alphabet[v >> 18]);
    out.push_back(alphabet[(v >> 12) & 63]);
    if (pad) out += "==";
  } else if (rest == 2) {
    const uint32_t v = (uint32_t(s[i]) << 16) | (uint32_t(s[i + 1]) << 8);
    out.push_back(alphabet[v >> 18]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    if (pad) out.push_back('=');
  }
  return out;
}

// Decodes complete groups of four symbols followed by a final group of
// `tail` symbols (0, 2 or 3); the caller has already removed any padding.
std::optional<std::string> decodeSymbols(std::string_view text, const std::array<uint8_t, 256>& table) {
  const size_t tail = text.size() % 4;
  // A single symbol holds six bits, too few for a byte, so no valid text ends this way.
  if (tail == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t whole = text.size() - tail;
  for (size_t i = 0; i < whole; i += 4) {
    const uint8_t a = table[s[i]], b = table[s[i + 1]], c = table[s[i + 2]], d = table[s[i + 3]];
    if (a == kNone || b == kNone || c == kNone || d == kNone) return std::nullopt;
    const uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | d;
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
    out.push_back(static_cast<char>(v & 0xFF));
  }
  if (tail == 0) return out;
  const uint8_t a = table[s[whole]], b = table[s[whole + 1]];
  if (a == kNone || b == kNone) return std::nullopt;
  if (tail == 2) {
    // "TQ" ends in value 16, whose low four bits are zero, and decodes to "M"; "TR" ends in 17 and
    // is refused. Each byte string thus has one accepted spelling.
    if ((b & 0x0F) != 0) return std::nullopt;  // stray bits after the last byte
    out.push_back(static_cast<char>((a << 2) | (b >> 4)));
    return out;
  }
  const uint8_t c = table[s[whole + 2]];
  if (c == kNone || (c & 0x03) != 0) return std::nullopt;
  out.push_back(static_cast<char>((a << 2) | (b >> 4)));
  out.push_back(static_cast<char>(((b & 0x0F) << 4) | (c >> 2)));
  return out;
}

}  // namespace

std::string encode(std::string_view bytes) { return encodeWith(bytes, kStandard, true); }

std::optional<std::string> decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  // At most two '=' are removed. "====" leaves "==", which the reverse table then rejects.
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  // After removing the padding, what remains must end in a partial group
  // of exactly 4 - padding symbols; any other '=' fails the alphabet check.
  return decodeSymbols(text.substr(0, text.size() - padding), kStandardReverse);
}

std::string encodeUrlUnpadded(std::string_view bytes) { return encodeWith(bytes, kUrl, false); }

std::optional<std::string> decodeUrlUnpadded(std::string_view text) {
  // No length test is needed first: a lone last symbol is refused by decodeSymbols, and so is '=',
  // which is not in this alphabet.
  return decodeSymbols(text, kUrlReverse);
}

}  // namespace tavrine::base64
