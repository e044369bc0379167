/*
 * Checks the conversions between numbers and decimal text: a display layout, a JSON layout, a
 * fixed layout without exponents, and the strict parsers that read text back. Tables pin the exact
 * spelling at the points where a layout changes. Random bit patterns are then written and parsed
 * again, so the writers and parseDecimal are checked against each other.
 */
#include "support/float_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <bit>
#include <limits>
#include <random>

namespace tavrine::floattext {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The exponent form starts at 1e6 and below 0.0001, with at least two exponent digits: 999999
// stays plain while a million becomes "1e+06".
TEST(FloatDisplay, ShortestDigitsInTheDisplayLayout) {
  const struct {
    double x;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {-2.5, "-2.5"},
      {100000.0, "100000"},
      {123456.0, "123456"},
      {999999.0, "999999"},
      {1e6, "1e+06"},
      {1234567.0, "1.234567e+06"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {0.00001, "1e-05"},
      {0.00000015, "1.5e-07"},
      {0.1 + 0.2, "0.30000000000000004"},
      {9007199254740992.0, "9.007199254740992e+15"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::nan(""), "NaN"},
      {kInf, "+Inf"},
      {-kInf, "-Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(display(c.x), c.text) << c.text;
  std::string out = "x=";
  // Appending must keep what the string already holds.
  appendDisplay(out, 2.5);
  EXPECT_EQ(out, "x=2.5");
}

// The plain form reaches further here than in the display layout, and a short exponent is not
// padded: "1e-7", where display would write "1e-07".
TEST(FloatJson, PlainBetweenOneMillionthAndTenToTheTwentyOne) {
  const struct {
    double x;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {-1.5, "-1.5"},
      {1e6, "1000000"},
      {9007199254740992.0, "9007199254740992"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {-1.5e300, "-1.5e+300"},
      {1e-6, "0.000001"},
      {1.5e-6, "0.0000015"},
      {1e-7, "1e-7"},
      {5e-324, "5e-324"},
      {0.1 + 0.2, "0.30000000000000004"},
  };
  for (const auto& c : cases) EXPECT_EQ(json(c.x), c.text) << c.text;
  // JSON has no spelling for NaN or the infinities, so json returns no value and appendJson
  // returns false without touching the output.
  for (double bad : {std::nan(""), kInf, -kInf}) {
    EXPECT_EQ(json(bad), std::nullopt);
    std::string out = "keep";
    EXPECT_FALSE(appendJson(out, bad));
    EXPECT_EQ(out, "keep");
  }
}

// Both layouts must read back as the very same number across the whole
// range, subnormals and both signs included.
TEST(FloatText, BothLayoutsRoundTripOverRandomBitPatterns) {
  // The fixed seed gives the same patterns on every run, so a failure can be repeated.
  std::mt19937_64 random(20261215);
  for (int i = 0; i < 100000; ++i) {
    const double x = std::bit_cast<double>(random());
    // Random bits also form NaNs and infinities, which display as words that parseDecimal refuses.
    if (!std::isfinite(x)) continue;
    const std::string shown = display(x);
    const auto fromDisplay = parseDecimal(shown);
    ASSERT_TRUE(fromDisplay.has_value()) << shown;
    // The bits are compared because == would accept 0.0 in place of -0.0.
    EXPECT_EQ(std::bit_cast<uint64_t>(*fromDisplay), std::bit_cast<uint64_t>(x)) << shown;
    const std::string asJson = *json(x);
    const auto fromJson = parseDecimal(asJson);
    ASSERT_TRUE(fromJson.has_value()) << asJson;
    EXPECT_EQ(std::bit_cast<uint64_t>(*fromJson), std::bit_cast<uint64_t>(x)) << asJson;
  }
}

TEST(FloatFixed, NeverAnExponent) {
  EXPECT_EQ(fixed(0.0), "0");
  EXPECT_EQ(fixed(-1.5), "-1.5");
  EXPECT_EQ(fixed(2.5e-7), "0.00000025");
  EXPECT_EQ(fixed(1e22), "10000000000000000000000");
  EXPECT_EQ(fixed(0.30000000000000004), "0.30000000000000004");
  std::mt19937_64 random(7);
  for (int i = 0; i < 2000; ++i) {
    const double x = std::bit_cast<double>(random());
    if (!std::isfinite(x)) continue;
    const std::string text = fixed(x);
    // Even numbers near 1e300 or 1e-300 must be written out with all their zeros.
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    EXPECT_EQ(std::bit_cast<uint64_t>(*parseDecimal(text)), std::bit_cast<uint64_t>(x)) << text;
  }
}

TEST(FloatShortest, DigitsAndExponentOfPointForm) {
  // The value is 0.DIGITS times ten to the exponent: 0.12345 * 10^4 is 1234.5, and 0.1 * 10^-2 is
  // 0.001. The sign is kept apart from the digits.
  const Digits d = shortest(-1234.5);
  EXPECT_EQ(d.digits, "12345");
  EXPECT_EQ(d.exponent, 4);
  EXPECT_TRUE(d.negative);
  const Digits small = shortest(0.001);
  EXPECT_EQ(small.digits, "1");
  EXPECT_EQ(small.exponent, -2);
  EXPECT_FALSE(small.negative);
}

TEST(FloatParse, TheDecimalGrammar) {
  // A digit is needed on just one side of the point, and leading zeros are allowed. Underflow is
  // accepted and rounded: the smallest subnormal is about 4.94e-324, so 3e-324 lies above half of
  // it and rounds up, while 2e-324 becomes zero.
  const struct {
    const char* text;
    double value;
  } valid[] = {
      {"1", 1.0},       {"-2.5", -2.5},      {".5", 0.5},    {"5.", 5.0},
      {"1e9", 1e9},     {"+3.0E-2", 0.03},   {"007", 7.0},   {"0.1", 0.1},
      {"-0", -0.0},     {"1e-400", 0.0},     {"-1e-400", -0.0},
      {"0e999999999999", 0.0},
      {"4.9406564584124654e-324", 5e-324},
      {"3e-324", 5e-324},   // rounds up to the smallest subnormal
      {"2e-324", 0.0},      // rounds down to zero
      {"1e-310", 1e-310},
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      {"0.30000000000000004", 0.1 + 0.2},
  };
  for (const auto& c : valid) {
    const auto v = parseDecimal(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(*v, c.value) << c.text;
    // Equality alone cannot tell -0.0 from 0.0, and "-1e-400" must keep its sign when it
    // underflows.
    EXPECT_EQ(std::signbit(*v), std::signbit(c.value)) << c.text;
  }
  const char* invalid[] = {
      "",  "-", "+", ".", "-.", "e5", "1e", "1e+", "1_000", "0x10", "inf", "-inf",
      "NaN", "1.2.3", " 1", "1 ", "1e5.0", "++1", "1E-", "\xEF\xBC\x91",
      // Overflow is refused, not turned into an infinity.
      "1e400", "-1e400", "1.8e308", "100000000000000000000000e300",
  };
  // The whole text must be a number, so blanks at either end or trailing characters make it fail.
  for (const char* text : invalid) EXPECT_EQ(parseDecimal(text), std::nullopt) << text;
}

TEST(IntParse, SignsDigitsAndTheRange) {
  // Both ends of the range are accepted. The minimum's magnitude does not fit as a positive value,
  // so the sign has to count before the range is judged.
  const struct {
    const char* text;
    int64_t value;
  } valid[] = {
      {"0", 0},
      {"-0", 0},
      {"+42", 42},
      {"007", 7},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
  };
  for (const auto& c : valid) EXPECT_EQ(parseInt(c.text), c.value) << c.text;
  const char* invalid[] = {
      "", "-", "+", "9223372036854775808", "-9223372036854775809", "99999999999999999999",
      "4_2", "0x2A", "42.0", " 42", "42 ", "--1", "1e3",
  };
  for (const char* text : invalid) EXPECT_EQ(parseInt(text), std::nullopt) << text;
}

}  // namespace
}  // namespace tavrine::floattext
