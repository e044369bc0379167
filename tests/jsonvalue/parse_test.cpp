// What both parsers accept, what they refuse and where: every case runs
// through the strict parser and through the lazy one (materialised).

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "jsonvalue/describe_value.h"
#include "jsonvalue/lazy.h"
#include "jsonvalue/parse.h"
#include "value/plain.h"

namespace tavrine::jsonvalue {
namespace {

using testing::describe;

// One document both parsers must take. The expected value is describe() text, which keeps Int and
// Float apart: 1.0 is written 1f while the Int 0 is written 0, so a number read as the wrong kind
// fails its case.
struct Accepted {
  std::string text;
  std::string value;  // describe() of the result
};

class AcceptTest : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptTest, BothParsersGiveTheValue) {
  const Accepted& c = GetParam();
  auto strict = Parse(c.text);
  // ASSERT rather than EXPECT, because the next line dereferences the result and a refusal leaves
  // no value to read.
  ASSERT_TRUE(strict) << strict.error().text();
  EXPECT_EQ(describe(*strict), c.value);
  auto lazy = ParseLazy(c.text);
  ASSERT_TRUE(lazy) << lazy.error().text();
  EXPECT_EQ(describe(Materialize(*lazy)), c.value);
}

// In a raw literal the backslash is part of the text, while \xc3 in a plain literal is one real
// byte. Escaped surrogates join: D83D and DE00 give 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, the
// bytes f0 9f 98 80. An unpaired one reads as U+FFFD, ef bf bd. Invalid raw bytes are replaced one
// for one, so the cut sequence e2 82 gives two U+FFFD. Underflow is accepted, 1e-400 as 0f. A
// repeated key keeps its first place and takes its last value.
INSTANTIATE_TEST_SUITE_P(
    Values, AcceptTest,
    ::testing::Values(
        // Scalars and blanks.
        Accepted{"null", "nil"}, Accepted{" \t\r\ntrue \n", "true"}, Accepted{"false", "false"},
        Accepted{"0", "0"}, Accepted{"-0", "0"}, Accepted{"-0.0", "-0f"}, Accepted{"1.0", "1f"},
        Accepted{"1e2", "100f"}, Accepted{"1E+2", "100f"}, Accepted{"25e-1", "2.5f"},
        Accepted{"9223372036854775807", "9223372036854775807"},
        Accepted{"-9223372036854775808", "-9223372036854775808"},
        Accepted{"9223372036854775808.0", "9223372036854775808f"},
        Accepted{"1e-400", "0f"}, Accepted{"5e-324", "5e-324f"},
        Accepted{"0.1", "0.1f"}, Accepted{"2.2250738585072014e-308", "2.2250738585072014e-308f"},
        // Containers; an empty array is a list, never nil.
        Accepted{"[]", "[]"}, Accepted{"{}", "{}"}, Accepted{"[ ]", "[]"}, Accepted{"{ }", "{}"},
        Accepted{"[1,-2,0]", "[1 -2 0]"}, Accepted{"[1, 2.5, \"a\", null, [true]]", "[1 2.5f \"a\" nil [true]]"},
        Accepted{"{\"a\":1,\"b\":[2,{\"c\":null}]}", "{\"a\":1 \"b\":[2 {\"c\":nil}]}"},
        Accepted{"{\"a\":1,\"a\":2}", "{\"a\":2}"},
        Accepted{"{\"a\":1,\"b\":2,\"a\":3}", "{\"a\":3 \"b\":2}"},
        Accepted{"[-9223372036854775808]", "[-9223372036854775808]"},
        Accepted{"[9223372036854775808.5]", "[9223372036854775808f]"},
        Accepted{"[1, 9223372036854775808.5]", "[1 9223372036854775808f]"},
        Accepted{"[1,[2],[]]", "[1 [2] []]"},
        // Strings: escapes, surrogates, repair of invalid UTF-8.
        Accepted{R"("a\nb")", R"("a\x0ab")"},
        Accepted{R"("\"\\\/\b\f\n\r\t")", R"("\x22\x5c/\x08\x0c\x0a\x0d\x09")"},
        Accepted{R"("\uD83D\uDE00")", R"("\xf0\x9f\x98\x80")"},
        Accepted{R"("\uDE00")", R"("\xef\xbf\xbd")"},
        Accepted{R"("\uD83D\u0041")", R"("\xef\xbf\xbdA")"},
        Accepted{R"("\uD83D")", R"("\xef\xbf\xbd")"},
        Accepted{R"("\uD83Dx")", R"("\xef\xbf\xbdx")"},
        Accepted{R"("\uD83D\uD83D\uDE00")", R"("\xef\xbf\xbd\xf0\x9f\x98\x80")"},
        Accepted{R"("\u0000")", R"("\x00")"}, Accepted{R"("\u00e9")", R"("\xc3\xa9")"},
        Accepted{"\"\x7f\"", R"("\x7f")"},
        Accepted{"\"\xc3\x28\"", R"("\xef\xbf\xbd(")"},
        Accepted{"\"\xc3\x28\\n\"", R"("\xef\xbf\xbd(\x0a")"},
        Accepted{"\"ab\xe2\x82\"", R"("ab\xef\xbf\xbd\xef\xbf\xbd")"},
        Accepted{"\"\xed\xa0\x80\"", R"("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd")"},
        Accepted{"\"\xc0\xaf\"", R"("\xef\xbf\xbd\xef\xbf\xbd")"},
        Accepted{"\"h\xc3\xa9llo w\xf0\x9f\x98\x80rld, a long enough run\"",
                 R"("h\xc3\xa9llo w\xf0\x9f\x98\x80rld, a long enough run")"},
        Accepted{R"({"\u0061":1})", R"({"a":1})"},
        Accepted{"{\"k\xff\":1}", R"({"k\xef\xbf\xbd":1})"}));

// One document both parsers must refuse. Comparing the whole error text pins the position as well
// as the reason, so noticing a fault at another byte breaks a case even when the wording stays.
struct Refused {
  std::string text;
  std::string message;
};

class RefuseTest : public ::testing::TestWithParam<Refused> {};

TEST_P(RefuseTest, BothParsersReportTheSameFault) {
  const Refused& c = GetParam();
  auto strict = Parse(c.text);
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().text(), c.message);
  auto lazy = ParseLazy(c.text);
  ASSERT_FALSE(lazy);
  EXPECT_EQ(lazy.error().text(), c.message);
}

const std::string kAt = "invalid JSON at byte ";

// Positions count bytes from one, and where they point depends on the fault. A bare minus or a
// misspelt literal is reported at its first byte, so [-] gives 2, whereas a number cut after its
// point is reported where the digit should stand, so 1. gives 3. In 01 the zero is already a
// complete number: the 1 at byte 2 is a second value at top level, but inside an array it stands
// where a separator is expected.
INSTANTIATE_TEST_SUITE_P(
    Faults, RefuseTest,
    ::testing::Values(
        Refused{"", kAt + "1: expected a value"}, Refused{"   ", kAt + "4: expected a value"},
        Refused{"\xef\xbb\xbf{}", kAt + "1: expected a value"},
        Refused{"[1,]", kAt + "4: expected a value"}, Refused{"[", kAt + "2: expected a value"},
        Refused{"{\"a\":1,}", kAt + "8: expected a String object key"},
        Refused{"{\"a\" 1}", kAt + "6: expected ':' after object key"},
        Refused{"{1:2}", kAt + "2: expected a String object key"},
        Refused{"{\"a\":}", kAt + "6: expected a value"},
        Refused{"{\"a\":1 \"b\":2}", kAt + "8: expected ',' or '}' after object field"},
        Refused{"{\"a\":1", kAt + "7: expected ',' or '}' after object field"},
        Refused{"[1 2]", kAt + "4: expected ',' or ']' after array element"},
        Refused{"[1", kAt + "3: expected ',' or ']' after array element"},
        Refused{"01", kAt + "2: JSON contains more than one value"},
        Refused{"[01]", kAt + "3: expected ',' or ']' after array element"},
        Refused{"{} {}", kAt + "4: JSON contains more than one value"},
        Refused{"-", kAt + "1: invalid number"}, Refused{"-a", kAt + "1: invalid number"},
        Refused{"[-]", kAt + "2: invalid number"},
        Refused{"1.", kAt + "3: expected a digit after decimal point"},
        Refused{"[1.x]", kAt + "4: expected a digit after decimal point"},
        Refused{"1e+", kAt + "4: expected an exponent digit"},
        Refused{"[2E]", kAt + "4: expected an exponent digit"},
        Refused{"+1", kAt + "1: expected a value"}, Refused{".5", kAt + "1: expected a value"},
        Refused{"nul", kAt + "1: invalid literal"}, Refused{"[tru]", kAt + "2: invalid literal"},
        Refused{"truex", kAt + "5: JSON contains more than one value"},
        Refused{"\"abc", kAt + "5: unterminated String"},
        Refused{"\"abc\\", kAt + "6: unterminated String escape"},
        Refused{"\"a\\nb", kAt + "6: unterminated String"},
        Refused{"\"a\x1f\"", kAt + "3: unescaped control character in String"},
        Refused{"\"\\n\x01\"", kAt + "4: unescaped control character in String"},
        Refused{"\"\\x\"", kAt + "3: invalid String escape"},
        Refused{"\"\\u00", kAt + "6: invalid Unicode escape"},
        Refused{"\"\\u00G0\"", kAt + "6: invalid Unicode escape"},
        Refused{"\"\\uD83D\\uDE0G\"", kAt + "13: invalid Unicode escape"},
        Refused{"{\"a\\q\":1}", kAt + "5: invalid String escape"},
        Refused{"[\x80]", kAt + "2: expected a value"}));

// The two number range faults: the strict parser names the text, the lazy
// one the position.
struct RangeFault {
  std::string text;
  std::string strict;
  std::string lazy;
};

// Kept apart from RefuseTest, which holds both parsers to one message; here the same text is
// refused with two wordings.
class RangeTest : public ::testing::TestWithParam<RangeFault> {};

TEST_P(RangeTest, StrictNamesTheTextLazyThePosition) {
  const RangeFault& c = GetParam();
  auto strict = Parse(c.text);
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().text(), c.strict);
  auto lazy = ParseLazy(c.text);
  ASSERT_FALSE(lazy);
  EXPECT_EQ(lazy.error().text(), c.lazy);
}

// What counts is the kind the text spells. 9223372036854775808 is one above the largest Int and is
// refused, although AcceptTest takes the same digits followed by .0 as a Float. In [1,
// -9223372036854775809] the number starts with its minus sign, the fifth byte, hence position 5.
INSTANTIATE_TEST_SUITE_P(
    Numbers, RangeTest,
    ::testing::Values(
        RangeFault{"9223372036854775808", "JSON Int is out of range: 9223372036854775808",
                   kAt + "1: JSON Int is out of range"},
        RangeFault{"[9223372036854775808]", "JSON Int is out of range: 9223372036854775808",
                   kAt + "2: JSON Int is out of range"},
        RangeFault{"[1, -9223372036854775809]", "JSON Int is out of range: -9223372036854775809",
                   kAt + "5: JSON Int is out of range"},
        RangeFault{"{\"a\":123456789012345678901234}",
                   "JSON Int is out of range: 123456789012345678901234",
                   kAt + "6: JSON Int is out of range"},
        RangeFault{"1e309", "JSON Float is out of range: 1e309", kAt + "1: JSON Float is out of range"},
        RangeFault{"[1e309]", "JSON Float is out of range: 1e309", kAt + "2: JSON Float is out of range"},
        RangeFault{"-1.5E+400", "JSON Float is out of range: -1.5E+400",
                   kAt + "1: JSON Float is out of range"}));

TEST(ParseTest, NegativeZeroFloatKeepsItsSign) {
  auto v = Parse("-0.0");
  ASSERT_TRUE(v && v->isFloat());
  // Negative zero compares equal to zero, so the sign bit has to be asked for.
  EXPECT_TRUE(std::signbit(v->asFloat()));
}

// The string scanner reads eight bytes at a time: every special byte must
// be found wherever it falls within a word.
TEST(ParseTest, SpecialBytesAtEveryOffsetOfAWord) {
  struct Special {
    std::string_view raw;       // placed in the content
    std::string_view decoded;   // what it reads as, or empty for a fault
    // Empty for the bytes that decode and also for the quotation mark, which the loop therefore
    // picks out by raw before it looks here.
    std::string_view reason;
  };
  const Special specials[] = {{"\\n", "\n", ""},
                              {"\xc3\xa9", "\xc3\xa9", ""},
                              {"\xff", "\xef\xbf\xbd", ""},
                              {"\x1f", "", "unescaped control character in String"},
                              {"\"", "", ""}};
  for (const Special& sp : specials) {
    // With the opening quote in front, the special bytes start at index at + 1 of the text. The
    // indices run from 1 to 20 and so meet each of the eight places in a word at least twice.
    for (size_t at = 0; at < 20; ++at) {
      const std::string before(at, 'a');
      const std::string after(19 - at, 'b');
      const std::string text = "\"" + before + std::string(sp.raw) + after + "\"";
      auto strict = Parse(text);
      auto lazy = ParseLazy(text);
      if (sp.raw == "\"") {  // the string ends early; the rest is stray
        ASSERT_FALSE(strict);
        // The inner quote is byte at + 2 counted from one and ends the string, so the stray text
        // starts at at + 3. For at = 0 that is byte 3; for at = 19 the stray byte is the closing
        // quote itself, byte 22.
        EXPECT_EQ(strict.error().text(), kAt + std::to_string(at + 3) + ": JSON contains more than one value");
      } else if (!sp.reason.empty()) {
        ASSERT_FALSE(strict);
        // The opening quote and the filler come before the fault, which puts it at at + 2 counted
        // from one: byte 2 for at = 0.
        EXPECT_EQ(strict.error().text(), kAt + std::to_string(at + 2) + ": " + std::string(sp.reason));
      } else {
        ASSERT_TRUE(strict) << text;
        EXPECT_EQ(value::asString(*strict)->text(), before + std::string(sp.decoded) + after) << at;
      }
      // The lines below read a value or an error from lazy according to what strict gave, so the
      // two must agree first.
      ASSERT_EQ(strict.has_value(), lazy.has_value());
      if (strict) EXPECT_EQ(describe(*lazy), describe(*strict));
      else EXPECT_EQ(lazy.error().text(), strict.error().text());
    }
  }
}

// Puts depth openers before the inner text and depth closers after it: depth 2 with square
// brackets and 1,2 gives [[1,2]].
std::string nested(size_t depth, char open, char close, std::string_view inner = "") {
  return std::string(depth, open) + std::string(inner) + std::string(depth, close);
}

TEST(ParseTest, NestingLimitIsTenThousandForBothParsers) {
  for (std::string_view inner : {"", "1,2"}) {
    const std::string deepest = nested(10000, '[', ']', inner);
    EXPECT_TRUE(Parse(deepest));
    auto lazy = ParseLazy(deepest);
    ASSERT_TRUE(lazy);
    // Materialising and freeing the deepest document must not recurse.
    EXPECT_EQ(Length(*lazy), 1u);
    EXPECT_TRUE(Materialize(*lazy).is(value::ObjectKind::List));

    const std::string tooDeep = nested(10001, '[', ']', inner);
    // Each bracket takes one byte, so the one that opens level 10001 is byte 10001. The fault is
    // reported there, before the inner text is reached.
    const std::string message = kAt + "10001: value is nested too deeply";
    EXPECT_EQ(Parse(tooDeep).error().text(), message);
    EXPECT_EQ(ParseLazy(tooDeep).error().text(), message);
  }
  std::string objects;
  // Each level adds five bytes, so the brace of level 10001 is byte 10000 * 5 + 1 = 50001. The
  // objects are never closed: the depth fault has to be raised at that brace, ahead of a fault
  // about the text ending.
  for (int i = 0; i < 10001; ++i) objects += "{\"a\":";
  EXPECT_EQ(Parse(objects).error().text(), kAt + "50001: value is nested too deeply");
  EXPECT_EQ(ParseLazy(objects).error().text(), kAt + "50001: value is nested too deeply");
}

}  // namespace
}  // namespace tavrine::jsonvalue

namespace tavrine::jsonvalue {
namespace {

// The protocol servers' eager reading: the strict grammar, with numbers
// beyond the Int range as the nearest Float and those beyond the Float
// range read as nil and counted.
TEST(ParseWideTest, NumbersBeyondTheRanges) {
  struct Case {
    std::string text;
    std::string value;
    size_t outOfRange;
  };
  // The count covers the numbers read as nil: 1e999 under a and -1e999 in the array under b make
  // 2. An Int beyond its range becomes the nearest Float and 1e-400 becomes zero, both with a
  // count of 0.
  const std::vector<Case> cases = {
      {"[9223372036854775807,9223372036854775808]", "[9223372036854775807 9223372036854775808f]", 0},
      {"-9223372036854775809", "-9223372036854775808f", 0},
      {R"({"a":1e999,"b":[-1e999,2]})", "{\"a\":nil \"b\":[nil 2]}", 2},
      {"1e-400", "0f", 0},
      {"1.5", "1.5f", 0},
  };
  for (const Case& c : cases) {
    auto parsed = ParseWide(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(testing::describe(parsed->value), c.value) << c.text;
    EXPECT_EQ(parsed->outOfRange, c.outOfRange) << c.text;
  }
  // Grammar faults are the strict parser's.
  EXPECT_EQ(ParseWide("[1,]").error().text(), Parse("[1,]").error().text());
  // A number that ParseWide reads as nil still fails the strict parser, so the wide reading must
  // not reach Parse.
  EXPECT_EQ(Parse("1e999").error().text(), "JSON Float is out of range: 1e999");
}

}  // namespace
}  // namespace tavrine::jsonvalue
