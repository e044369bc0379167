// `:style` values to declaration text: strings, dictionaries, each value
// kind, the name rule, the delimiter rule and the two bounds.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "style_values.h"

namespace tavrine::viewstyle {
namespace {

using testing::dict;
using testing::str;
using value::Value;

// Folds success and failure into one string, so that a single comparison or table column can
// expect either.
std::string outcome(const Result<std::string>& r) { return r ? *r : "error: " + r.error().message; }

TEST(FormatString, HandedBackUnchangedUnlessNulOrInvalid) {
  // A whole String is passed through with its spaces, braces and comment, although a Dict value
  // containing a brace or semicolon is refused below.
  const std::string raw = "  color: red; } { /* anything */ ";
  EXPECT_EQ(outcome(Format(str(raw))), raw);
  // The explicit length keeps the NUL and what follows it; built from the bare literal, the string
  // would end at "a".
  EXPECT_EQ(outcome(Format(str(std::string("a\0b", 3)))), "error: :style String must be valid UTF-8 without NUL");
  EXPECT_EQ(outcome(Format(str("\xff"))), "error: :style String must be valid UTF-8 without NUL");
}

TEST(FormatOther, OnlyStringsAndDicts) {
  // A default Value stands for nil here.
  for (const Value& v : {Value(), Value::integer(1), Value::boolean(true), value::makeList({})})
    EXPECT_EQ(outcome(Format(v)), "error: :style expects a String or Dict");
}

// The name becomes part of the generated test name, so it must be unique in the table and use only
// letters, digits and underscores.
struct ValueCase {
  const char* name;
  Value value;
  std::string result;  // the declaration text for the key "k", or the error
};

class FormatValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(FormatValue, OneEntry) {
  // With one entry the output is exactly the key, a colon, the formatted value and a semicolon.
  EXPECT_EQ(outcome(Format(dict({{"k", GetParam().value}}))), GetParam().result);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Floats switch notation at both ends: 1e-6 and 1e20 are written out in full, 1e-7 and 1e21 with
// an exponent. The smallest Int is spelled as a subtraction because its magnitude does not fit a
// signed 64-bit literal. A no-break space is trimmed like a plain one, so that value counts as
// empty. Closed quotes and balanced parentheses pass, while an open quote, either comment mark or
// broken UTF-8 gets the delimiter error.
INSTANTIATE_TEST_SUITE_P(Table, FormatValue, ::testing::Values(
    ValueCase{"trimmed", str("  red \t"), "k:red;"},
    ValueCase{"int", Value::integer(3), "k:3;"},
    ValueCase{"negative_int", Value::integer(-9223372036854775807 - 1), "k:-9223372036854775808;"},
    ValueCase{"tenth", Value::floating(0.1), "k:0.1;"},
    ValueCase{"small_exponent", Value::floating(1e-7), "k:1e-7;"},
    ValueCase{"millionth_fixed", Value::floating(1e-6), "k:0.000001;"},
    ValueCase{"large_fixed", Value::floating(1e20), "k:100000000000000000000;"},
    ValueCase{"large_exponent", Value::floating(1e21), "k:1e+21;"},
    ValueCase{"huge", Value::floating(1.5e300), "k:1.5e+300;"},
    ValueCase{"tiny", Value::floating(2.5e-10), "k:2.5e-10;"},
    ValueCase{"zero", Value::floating(0.0), "k:0;"},
    ValueCase{"nan", Value::floating(kNaN), "error: :style property \"k\" must be finite"},
    ValueCase{"infinity", Value::floating(-kInf), "error: :style property \"k\" must be finite"},
    ValueCase{"bool", Value::boolean(true), "error: :style property \"k\" must be String, Int, or Float"},
    ValueCase{"nil", Value(), "error: :style property \"k\" must be String, Int, or Float"},
    ValueCase{"dict", dict({}), "error: :style property \"k\" must be String, Int, or Float"},
    ValueCase{"empty", str(""), "error: :style property \"k\" must not be empty"},
    ValueCase{"blank", str(" \u00a0 "), "error: :style property \"k\" must not be empty"},
    ValueCase{"angle_allowed", str("a<b"), "k:a<b;"},
    ValueCase{"close_brace", str("a}"), "error: :style property \"k\" contains a forbidden CSS delimiter"},
    ValueCase{"semicolon", str("a;b"), "error: :style property \"k\" contains a forbidden CSS delimiter"},
    ValueCase{"line_feed", str("a\nb"), "error: :style property \"k\" contains a forbidden CSS delimiter"},
    ValueCase{"invalid_utf8", str("a\xc3"), "error: :style property \"k\" contains a forbidden CSS delimiter"},
    ValueCase{"string_closed", str("\"Inter\" 'x'"), "k:\"Inter\" 'x';"},
    ValueCase{"url_closed", str("url(a.png) url( \"b\" )"), "k:url(a.png) url( \"b\" );"},
    ValueCase{"calc", str("calc(1px + (2px * 3))"), "k:calc(1px + (2px * 3));"},
    ValueCase{"escaped_class_char", str("a\\:b"), "k:a\\:b;"},
    ValueCase{"comment_open", str("red /* x"), "error: :style property \"k\" contains a forbidden CSS delimiter"},
    ValueCase{"comment_close", str("x */ red"), "error: :style property \"k\" contains a forbidden CSS delimiter"},
    ValueCase{"quote_open", str("\"abc"), "error: :style property \"k\" contains a forbidden CSS delimiter"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FormatDict, NamesInByteOrderWithoutSpaces) {
  // The entries are given in the opposite order, so the output shows that names are sorted.
  EXPECT_EQ(outcome(Format(dict({{"padding", str("1rem")}, {"color", str("red")}}))), "color:red;padding:1rem;");
  EXPECT_EQ(outcome(Format(dict({}))), "");
  // A null map formats like an empty one, as no text and no error.
  EXPECT_EQ(outcome(formatDict(nullptr)), "");
}

TEST(FormatDict, PropertyNames) {
  // Two leading hyphens mark a custom property, and doubled hyphens are also accepted inside a
  // name.
  for (const char* ok : {"color", "background-color", "grid-template-columns", "--brand-color", "h1", "a--b"})
    EXPECT_TRUE(validPropertyName(ok)) << ok;
  // A custom name needs a letter after its two hyphens, and a single leading hyphen is refused,
  // which excludes vendor prefixes.
  for (const char* bad : {"", "Color", "font_size", "-webkit-box", "--1x", "--", "1a", "a b", "é"})
    EXPECT_FALSE(validPropertyName(bad)) << bad;
  // Names are checked before any value, so a bad value never hides a bad name.
  EXPECT_EQ(outcome(Format(dict({{"a", Value::boolean(true)}, {"Zed", str("x")}}))),
            "error: :style property \"Zed\" must use lowercase CSS kebab-case");
  // The name is escaped in the message, so a quote or line feed inside it cannot break the quoted
  // text.
  EXPECT_EQ(outcome(Format(dict({{"a\"\n", str("x")}}))),
            "error: :style property \"a\\\"\\n\" must use lowercase CSS kebab-case");
}

// Numbers the names, because repeated keys would collapse into one entry and the map would fall
// short of the size asked for.
value::Value dictOf(size_t entries, const Value& v) {
  value::Map::Entries m;
  for (size_t i = 0; i < entries; ++i) m.emplace("p" + std::to_string(i), v);
  return value::makeMap(std::move(m));
}

TEST(FormatDict, EntryBound) {
  EXPECT_TRUE(Format(dictOf(256, str("x"))));
  // The count is refused before any name or value is looked at.
  value::Map::Entries m;
  // Each entry has both a bad name and a bad value, so the count error can only appear if the size
  // is checked first.
  for (size_t i = 0; i < 257; ++i) m.emplace("Bad" + std::to_string(i), Value::boolean(false));
  EXPECT_EQ(outcome(Format(value::makeMap(std::move(m)))), "error: :style Dict exceeds 256 properties");
}

TEST(FormatDict, ByteBound) {
  // "k:" + value + ";" is the value's length and 3.
  Result<std::string> exact = Format(dict({{"k", str(std::string(65533, 'x'))}}));
  // 65533 + 3 is 65536, exactly the bound. The assertion has to stop the test on failure, since
  // the next line reads the result.
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->size(), 65536u);
  // One byte more gives 65537 and is refused.
  EXPECT_EQ(outcome(Format(dict({{"k", str(std::string(65534, 'x'))}}))), "error: :style output exceeds 65536 bytes");
  // Crossing the bound on a later entry stops there.
  EXPECT_EQ(outcome(Format(dict({{"a", str(std::string(65000, 'x'))}, {"b", str(std::string(600, 'y'))}}))),
            "error: :style output exceeds 65536 bytes");
  // 65003 bytes for the first entry and 533 for the second make exactly 65536, so the bound covers
  // the sum of all entries. With 600 in place of 530 the sum above is 65606.
  EXPECT_TRUE(Format(dict({{"a", str(std::string(65000, 'x'))}, {"b", str(std::string(530, 'y'))}})));
}

}  // namespace
}  // namespace tavrine::viewstyle
