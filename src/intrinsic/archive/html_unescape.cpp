/*
 * Replaces character references in one pass from left to right, copying the text between them
 * unchanged. Each '&' is offered to the numeric or the named matcher, which appends its result to
 * the output and reports how many input bytes it used. Zero means no match, and the '&' is then
 * kept as plain text.
 */
#include "intrinsic/archive/html_unescape.h"

#include <algorithm>
#include <array>

#include "intrinsic/archive/html_entities.h"
#include "support/utf8.h"

namespace tavrine::intrinsic::archive {

namespace {

// What browsers show for the C1 code points, which old pages meant as
// Windows-1252.
constexpr std::array<char32_t, 32> kWindows1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char32_t kMaxRune = 0x10FFFF;

bool isAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const HtmlEntity* findEntity(std::string_view name) {
  auto table = htmlEntities();
  // The binary search relies on the table's byte order, and the match is case-sensitive.
  auto it = std::lower_bound(table.begin(), table.end(), name,
                             [](const HtmlEntity& e, std::string_view n) { return e.name < n; });
  return it != table.end() && it->name == name ? &*it : nullptr;
}

void appendEntity(std::string& out, const HtmlEntity& e) {
  utf8::append(out, e.first);
  if (e.second != 0) utf8::append(out, e.second);
}

// `s` starts with "&#". Returns the bytes consumed, 0 when nothing matched.
size_t numericReference(std::string& out, std::string_view s) {
  size_t i = 2;
  bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
  if (hex) ++i;
  size_t digitsStart = i;
  // Cannot overflow: a value is multiplied only while it is at most 0x10FFFF, so it ends at
  // 0x10FFFFF or less.
  char32_t value = 0;
  for (; i < s.size(); ++i) {
    int d = hex ? hexValue(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
    if (d < 0) break;
    // Saturate: anything past the last code point is replaced anyway.
    value = value > kMaxRune ? value : value * (hex ? 16 : 10) + static_cast<char32_t>(d);
  }
  // "&#;" and "&#x" have no digits and stay as written.
  if (i == digitsStart) return 0;
  if (i < s.size() && s[i] == ';') ++i;
  if (value >= 0x80 && value <= 0x9F) {
    // "&#150;" is 0x96, so index 22 gives 0x2013, the en dash.
    value = kWindows1252[value - 0x80];
  } else if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > kMaxRune) {
    value = utf8::kReplacement;
  }
  utf8::append(out, value);
  return i;
}

// `s` starts with "&" and no "#". Returns the bytes consumed, 0 when no
// reference matched.
size_t namedReference(std::string& out, std::string_view s) {
  size_t i = 1;
  while (i < s.size() && isAsciiAlnum(s[i])) ++i;
  // The ';' becomes part of the name, because the table's names carry it too.
  if (i < s.size() && s[i] == ';') ++i;
  std::string_view name = s.substr(1, i - 1);
  if (name.empty()) return 0;
  if (const HtmlEntity* e = findEntity(name)) {
    appendEntity(out, *e);
    return i;
  }
  // The longest legacy name that is a prefix ("&notit;" reads as "¬it;").
  size_t longest = std::min(name.size() - 1, longestEntityWithoutSemicolon());
  // For "&notit;" the name is "notit;" and the lengths tried go down from at most 5. "not" matches
  // at 3, and 4 bytes are used, counting the '&'. Prefixes of a single letter are not tried.
  for (size_t j = longest; j > 1; --j) {
    if (const HtmlEntity* e = findEntity(name.substr(0, j))) {
      appendEntity(out, *e);
      return j + 1;
    }
  }
  return 0;
}

}  // namespace

void appendHtmlUnescaped(std::string& out, std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t amp = text.find('&', pos);
    if (amp == std::string_view::npos) break;
    out.append(text.substr(pos, amp - pos));
    std::string_view rest = text.substr(amp);
    size_t used = rest.size() > 1 && rest[1] == '#' ? numericReference(out, rest) : namedReference(out, rest);
    // Stepping over the '&' keeps the loop moving. Replaced text is not scanned again, so
    // "&amp;lt;" gives "&lt;".
    if (used == 0) {
      out.push_back('&');
      used = 1;
    }
    pos = amp + used;
  }
  out.append(text.substr(pos));
}

std::string htmlUnescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendHtmlUnescaped(out, text);
  return out;
}

}  // namespace tavrine::intrinsic::archive
