/*
 * Checks HTML character reference decoding against a table of inputs, then checks the entity table
 * itself. Text that forms no known reference must come through unchanged.
 */
#include "intrinsic/archive/html_unescape.h"

#include <gtest/gtest.h>

#include "intrinsic/archive/html_entities.h"

namespace tavrine::intrinsic::archive {
namespace {

TEST(HtmlUnescape, ResolvesReferencesAsBrowsersDo) {
  struct Case {
    std::string_view input;
    std::string_view output;
  };
  // For &notit; the longest name that may lack a semicolon is not, so its sign replaces &not and
  // the rest, it;, stays as text. Zero, a surrogate and a number too large for a code point become
  // U+FFFD.
  const Case cases[] = {
      {"plain text", "plain text"},
      {"a &amp; b", "a & b"},
      {"&lt;p&gt;", "<p>"},
      {"caf&eacute;", "caf\xC3\xA9"},
      {"x&nbsp;y", "x\xC2\xA0y"},
      {"&NotEqualTilde;", "\xE2\x89\x82\xCC\xB8"},  // two code points
      {"&amp", "&"},                                // legacy name without ";"
      {"&notit;", "\xC2\xACit;"},                   // longest legacy prefix
      {"&bogus;", "&bogus;"},
      {"&;", "&;"},
      {"&", "&"},
      {"a & b", "a & b"},
      {"&#65;&#x42;&#X43;", "ABC"},
      {"&#65", "A"},
      {"&#;", "&#;"},
      {"&#x;", "&#x;"},
      {"&#150;", "\xE2\x80\x93"},  // Windows-1252 en dash
      {"&#0;", "\xEF\xBF\xBD"},
      {"&#xD800;", "\xEF\xBF\xBD"},
      {"&#99999999999999999999;", "\xEF\xBF\xBD"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(htmlUnescape(c.input), c.output) << c.input;
}

TEST(HtmlEntities, TableIsSortedAndComplete) {
  auto table = htmlEntities();
  ASSERT_EQ(table.size(), 2231u);
  // The strict comparison rules out duplicate names as well as wrong order.
  for (size_t i = 1; i < table.size(); ++i) ASSERT_LT(table[i - 1].name, table[i].name);
  EXPECT_EQ(longestEntityWithoutSemicolon(), 6u);
}

}  // namespace
}  // namespace tavrine::intrinsic::archive
