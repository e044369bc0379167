/*
 * Checks the Unicode property and case functions against hand-picked code points, chosen where a
 * rule has an exception. Category and printability are tested together, then white space,
 * one-to-one case mapping and case folding. Folding differs from lowering: it maps a whole group
 * of equivalent characters to the member with the smallest code point, so 'k' becomes 'K'.
 */
#include "support/unicode.h"

#include <gtest/gtest.h>

namespace tavrine::unicode {
namespace {

TEST(UnicodeCategory, ClassesOfRepresentativeCodePoints) {
  const struct {
    char32_t r;
    Category category;
    // Printability does not follow from the category alone: U+0020 and U+00A0 are both Zs, yet
    // just the first is printable.
    bool print;
  } cases[] = {
      {'A', Category::Lu, true},        {'z', Category::Ll, true},
      {0x01C5, Category::Lt, true},     {0x05D0, Category::Lo, true},
      {0x0301, Category::Mn, true},     {'7', Category::Nd, true},
      {0x0663, Category::Nd, true},     {0x2167, Category::Nl, true},
      {'_', Category::Pc, true},        {0x20AC, Category::Sc, true},
      {0x1F600, Category::So, true},    {' ', Category::Zs, true},
      {0x00A0, Category::Zs, false},    {0x2028, Category::Zl, false},
      {0x0007, Category::Cc, false},    {0x007F, Category::Cc, false},
      {0x200B, Category::Cf, false},    {0xE000, Category::Co, false},
      {0xD800, Category::Cs, false},    {0x0378, Category::Unassigned, false},
      {0x110000, Category::Unassigned, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(category(c.r), c.category) << std::hex << uint32_t(c.r);
    EXPECT_EQ(isPrint(c.r), c.print) << std::hex << uint32_t(c.r);
  }
  EXPECT_TRUE(isDigit(0x0663));
  // The Roman numeral is Nl, which counts as a number but not as a digit.
  EXPECT_FALSE(isDigit(0x2167));
  EXPECT_TRUE(isNumber(0x2167));
  EXPECT_TRUE(isLetter(0x05D0));
  EXPECT_TRUE(isMark(0x0301));
  EXPECT_TRUE(isPunct('!'));
  EXPECT_TRUE(isSymbol('+'));
  EXPECT_TRUE(isUpper(0x0391));
  EXPECT_TRUE(isLower(0x03B1));
  // A title-case letter is not upper case.
  EXPECT_FALSE(isUpper(0x01C5));
}

TEST(UnicodeSpace, ExactlyTheWhiteSpaceSet) {
  const char32_t space[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680,
                            0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t r : space) EXPECT_TRUE(isSpace(r)) << std::hex << uint32_t(r);
  int count = 0;
  for (char32_t r = 0; r < 0x10000; ++r) count += isSpace(r) ? 1 : 0;
  // The count catches code points wrongly accepted. The list above has 17 entries, three of them
  // from the run U+2000 to U+200A; with all 11 of that run the total is 14 + 11 = 25.
  EXPECT_EQ(count, 25);
  for (char32_t r : {char32_t(0x08), char32_t(0x1C), char32_t(0x180E), char32_t(0x200B), char32_t(0xFEFF)})
    EXPECT_FALSE(isSpace(r)) << std::hex << uint32_t(r);
}

TEST(UnicodeCase, SimpleOneToOneMappings) {
  const struct {
    // Mappings need not be reversible: U+0130 lowers to 'i', but 'i' does not map back to it.
    char32_t r, upper, lower, title;
  } cases[] = {
      {'a', 'A', 'a', 'A'},
      {'1', '1', '1', '1'},
      {0x00E9, 0x00C9, 0x00E9, 0x00C9},
      {0x00DF, 0x00DF, 0x00DF, 0x00DF},  // ß has no one-character upper case
      {0x01C6, 0x01C4, 0x01C6, 0x01C5},  // dž: title case differs
      {0x03C2, 0x03A3, 0x03C2, 0x03A3},  // final sigma
      {0x0130, 0x0130, 0x0069, 0x0130},
      {0x10428, 0x10400, 0x10428, 0x10400},  // Deseret
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toUpper(c.r), c.upper) << std::hex << uint32_t(c.r);
    EXPECT_EQ(toLower(c.r), c.lower) << std::hex << uint32_t(c.r);
    EXPECT_EQ(toTitle(c.r), c.title) << std::hex << uint32_t(c.r);
  }
}

TEST(UnicodeFold, MembersOfAnOrbitShareTheSmallest) {
  const struct {
    // Groups of two repeat a member to fill the array. The theta group has four, so its smallest,
    // U+0398, appears just as the expected result.
    char32_t members[3];
    char32_t smallest;
  } orbits[] = {
      {{'K', 'k', 0x212A}, 'K'},           // Kelvin sign
      {{'S', 's', 0x017F}, 'S'},           // long s
      {{0x03A3, 0x03C3, 0x03C2}, 0x03A3},  // sigma, final sigma
      {{0x00C5, 0x00E5, 0x212B}, 0x00C5},  // Angstrom sign
      {{0x00DF, 0x1E9E, 0x00DF}, 0x00DF},  // sharp s
      {{0x13A0, 0xAB70, 0x13A0}, 0x13A0},  // Cherokee
      {{0x10400, 0x10428, 0x10400}, 0x10400},
      {{0x01C4, 0x01C5, 0x01C6}, 0x01C4},  // title case in the middle
      {{0x03D1, 0x03F4, 0x03B8}, 0x0398},  // four-member theta orbit
  };
  for (const auto& o : orbits)
    for (char32_t r : o.members) EXPECT_EQ(simpleFold(r), o.smallest) << std::hex << uint32_t(r);
  // Dotted and dotless i fold only in Turkic rules: they stay apart.
  EXPECT_EQ(simpleFold(0x0130), 0x0130u);
  EXPECT_EQ(simpleFold(0x0131), 0x0131u);
  EXPECT_EQ(simpleFold('i'), 'I');
  // Characters without case variants fold to themselves, up to the last code point.
  for (char32_t r : {char32_t('1'), char32_t('_'), char32_t(0x4E2D), char32_t(0x1F600), char32_t(0x10FFFF)})
    EXPECT_EQ(simpleFold(r), r);
}

}  // namespace
}  // namespace tavrine::unicode
