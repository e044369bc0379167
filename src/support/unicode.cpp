#include "support/unicode.h"

#include "support/utf8.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tavrine::unicode {

namespace {

// Our Category enumerators follow utf8proc's numbering one to one.
static_assert(static_cast<int>(Category::Lu) == UTF8PROC_CATEGORY_LU);
static_assert(static_cast<int>(Category::Nd) == UTF8PROC_CATEGORY_ND);
static_assert(static_cast<int>(Category::Zs) == UTF8PROC_CATEGORY_ZS);
static_assert(static_cast<int>(Category::Co) == UTF8PROC_CATEGORY_CO);

constexpr char32_t kMaxRune = 0x10FFFF;

// Unicode White_Space.
constexpr std::array<char32_t, 25> kWhiteSpace = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};

inline bool inRange(char32_t r) { return r <= kMaxRune; }

// utf8proc maps U+00DF to U+1E9E in upper and title case, which the
// Unicode data does not: the sharp s has no one-character upper case.
inline bool keepsCase(char32_t r) { return r == 0x00DF; }

inline bool between(Category c, Category lo, Category hi) {
  return static_cast<uint8_t>(c) >= static_cast<uint8_t>(lo) &&
         static_cast<uint8_t>(c) <= static_cast<uint8_t>(hi);
}

// Every cased character lies below this bound, so the orbit table only
// needs to scan up to it.
constexpr char32_t kCasedLimit = 0x20000;

// The simple case folding of r: the one-code-point full folding when there
// is one; otherwise (full folding expands) the simple lower-case mapping,
// except for U+0130, whose only one-code-point folding is the Turkic one.
char32_t simpleFoldKey(char32_t r) {
  if (r == 0x130) return r;
  utf8proc_int32_t out[4];
  int boundclass = 0;
  const utf8proc_ssize_t n = utf8proc_decompose_char(
      static_cast<utf8proc_int32_t>(r), out, 4, UTF8PROC_CASEFOLD, &boundclass);
  if (n == 1) return static_cast<char32_t>(out[0]);
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r)));
}

// Code points whose orbit's smallest member is not themselves, sorted.
const std::vector<std::pair<char32_t, char32_t>>& foldTable() {
  static const auto table = [] {
    std::unordered_map<char32_t, char32_t> smallestByKey;
    std::vector<std::pair<char32_t, char32_t>> keyed;  // (code point, key)
    for (char32_t r = 0; r < kCasedLimit; ++r) {
      const char32_t key = simpleFoldKey(r);
      if (key == r && toUpper(r) == r) continue;
      keyed.emplace_back(r, key);
      auto [it, added] = smallestByKey.emplace(key, std::min(r, key));
      if (!added) it->second = std::min({it->second, r, key});
    }
    std::vector<std::pair<char32_t, char32_t>> result;
    for (const auto& [r, key] : keyed) {
      const char32_t smallest = smallestByKey.at(key);
      if (smallest != r) result.emplace_back(r, smallest);
    }
    // A key that is itself a folded-to code point may not have been listed
    // (it folds to itself); add it when its orbit holds a smaller member.
    for (const auto& [key, smallest] : smallestByKey) {
      if (smallest != key && simpleFoldKey(key) == key) result.emplace_back(key, smallest);
    }
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
  }();
  return table;
}

}  // namespace

Category category(char32_t r) {
  if (!inRange(r)) return Category::Unassigned;
  return static_cast<Category>(utf8proc_category(static_cast<utf8proc_int32_t>(r)));
}

bool isLetter(char32_t r) {
  if (r < 0x80) return (r | 0x20) >= 'a' && (r | 0x20) <= 'z';
  return between(category(r), Category::Lu, Category::Lo);
}
bool isMark(char32_t r) { return between(category(r), Category::Mn, Category::Me); }
bool isNumber(char32_t r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  return between(category(r), Category::Nd, Category::No);
}
bool isDigit(char32_t r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  return category(r) == Category::Nd;
}
bool isPunct(char32_t r) { return between(category(r), Category::Pc, Category::Po); }
bool isSymbol(char32_t r) { return between(category(r), Category::Sm, Category::So); }
bool isUpper(char32_t r) {
  if (r < 0x80) return r >= 'A' && r <= 'Z';
  return category(r) == Category::Lu;
}
bool isLower(char32_t r) {
  if (r < 0x80) return r >= 'a' && r <= 'z';
  return category(r) == Category::Ll;
}

bool isPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  return between(category(r), Category::Lu, Category::So);
}

bool isSpace(char32_t r) {
  if (r < 0x80) return r == ' ' || (r >= 0x09 && r <= 0x0D);
  return std::find(kWhiteSpace.begin(), kWhiteSpace.end(), r) != kWhiteSpace.end();
}

char32_t toUpper(char32_t r) {
  if (r < 0x80) return r >= 'a' && r <= 'z' ? r - 0x20 : r;
  if (!inRange(r) || keepsCase(r)) return r;
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(r)));
}
char32_t toLower(char32_t r) {
  if (r < 0x80) return r >= 'A' && r <= 'Z' ? r + 0x20 : r;
  if (!inRange(r)) return r;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r)));
}
char32_t toTitle(char32_t r) {
  if (r < 0x80) return r >= 'a' && r <= 'z' ? r - 0x20 : r;
  if (!inRange(r) || keepsCase(r)) return r;
  return static_cast<char32_t>(utf8proc_totitle(static_cast<utf8proc_int32_t>(r)));
}

char32_t simpleFold(char32_t r) {
  if (r < 0x80) {
    // ASCII letters: the upper-case letter is the smaller one, except that
    // k and s also have non-ASCII orbit members, which are larger anyway.
    return r >= 'a' && r <= 'z' ? r - 0x20 : r;
  }
  if (r >= kCasedLimit) return r;
  const auto& table = foldTable();
  const auto it = std::lower_bound(table.begin(), table.end(), std::pair<char32_t, char32_t>(r, 0));
  return it != table.end() && it->first == r ? it->second : r;
}

std::string_view trimSpace(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    utf8::Decoded d = utf8::decode(text, start);
    if (!d.valid || !isSpace(d.rune)) break;
    start += d.length;
  }
  size_t end = text.size();
  while (end > start) {
    // Step back to the start of the last code point.
    size_t p = end - 1;
    while (p > start && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80 && end - p < 4) --p;
    utf8::Decoded d = utf8::decode(text, p);
    if (!d.valid || p + d.length != end || !isSpace(d.rune)) break;
    end = p;
  }
  return text.substr(start, end - start);
}

int columnWidth(char32_t r) {
  if (r > 0x10FFFF) return 1;
  return utf8proc_charwidth(static_cast<utf8proc_int32_t>(r));
}

}  // namespace tavrine::unicode
