// Unicode properties (through utf8proc) and the White_Space set.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavrine::unicode {

enum class Category : uint8_t {
  Unassigned, Lu, Ll, Lt, Lm, Lo, Mn, Mc, Me, Nd, Nl, No,
  Pc, Pd, Ps, Pe, Pi, Pf, Po, Sm, Sc, Sk, So, Zs, Zl, Zp, Cc, Cf, Cs, Co,
};

Category category(char32_t r);
bool isLetter(char32_t r);   // L*
bool isMark(char32_t r);     // M*
bool isNumber(char32_t r);   // N*
bool isDigit(char32_t r);    // Nd
bool isPunct(char32_t r);    // P*
bool isSymbol(char32_t r);   // S*
bool isUpper(char32_t r);
bool isLower(char32_t r);
// Letters, marks, numbers, punctuation, symbols and U+0020.
bool isPrint(char32_t r);
// The columns a terminal gives the code point: 2 for East Asian wide and
// full-width characters and emoji, 0 for combining marks and other
// zero-width code points, else 1 (utf8proc's widths).
int columnWidth(char32_t r);
// The 25 code points of Unicode White_Space.
bool isSpace(char32_t r);
// `text` without White_Space at either end (invalid bytes are no space).
std::string_view trimSpace(std::string_view text);
// Simple one-to-one case mappings (no multi-character expansions).
char32_t toUpper(char32_t r);
char32_t toLower(char32_t r);
char32_t toTitle(char32_t r);
// The smallest code point of r's simple case-folding orbit, used to match
// JSON keys case-insensitively.
char32_t simpleFold(char32_t r);

}  // namespace tavrine::unicode
