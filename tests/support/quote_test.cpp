#include "support/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrine {
namespace {

TEST(Quote, EveryClassOfTheRule) {
  const struct {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x01\x1B\x1F", 4), R"("\x00\x01\x1b\x1f")"},
      {"\x7F", R"("\x7f")"},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},                     // letter
      {"e\xCC\x81", "\"e\xCC\x81\""},                         // combining mark
      {"\xE2\x82\xAC 5", "\"\xE2\x82\xAC 5\""},               // currency symbol
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},           // astral symbol
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},                   // a real U+FFFD is printable
      {"\xC2\xA0", R"("\u00a0")"},                            // no-break space
      {"\xC2\x85", R"("\u0085")"},                            // C1 control
      {"\xE2\x80\x8B", R"("\u200b")"},                        // zero-width space
      {"\xE2\x80\xA8", R"("\u2028")"},                        // line separator
      {"\xEE\x80\x80", R"("\ue000")"},                        // private use
      {"\xF3\xA0\x80\x81", R"("\U000e0001")"},                // astral format character
      {"\xF4\x8F\xBF\xBF", R"("\U0010ffff")"},                // unassigned astral
      {"a\xFF" "b", R"("a\xffb")"},                           // invalid byte
      {"\xC3", R"("\xc3")"},                                  // truncated sequence
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},                  // surrogate, byte by byte
      {"\xC0\xAF", R"("\xc0\xaf")"},                          // overlong
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.text), c.quoted) << c.quoted;
}

TEST(Quote, AppendsAfterExistingText) {
  std::string out = "name ";
  appendQuoted(out, "x\ny");
  EXPECT_EQ(out, R"(name "x\ny")");
}

}  // namespace
}  // namespace tavrine
