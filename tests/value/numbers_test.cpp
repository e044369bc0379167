/*
 * Checks number conversion, arithmetic and comparison, along with primitive equality, portable
 * type names and character slices. Most tests walk a table whose rows give an input with the
 * expected value or error message. The operations report failure through a message, and a value is
 * compared only when that message is empty. The rows crowd the places where Int and Float
 * disagree: the ends of the Int range, integers above 2^53, NaN and infinities.
 */
#include "value/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "helpers.h"
#include "value/dicts.h"

namespace tavrine::value {
namespace {

using namespace testing;

// As a double, kMax rounds up to 2^63, which is outside the Int range, while kMin is exactly -2^63
// and converts without loss. Several rows below depend on this difference.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(Convert, ToInt) {
  struct Case {
    const char* name;
    Value in;
    int64_t value;
    const char* message;
  };
  // Floats are cut toward zero, so -2.9 gives -2. Strings may have spaces around them, Unicode
  // ones included, and a sign, but no underscores, hex or fraction. A value of the right type that
  // does not fit gets a different message from a value of the wrong type.
  const std::vector<Case> cases = {
      {"int", I(7), 7, ""},
      {"float truncates", F(-2.9), -2, ""},
      {"smallest float", F(-9223372036854775808.0), kMin, ""},
      {"max int as float rounds to 2^63", F(static_cast<double>(kMax)), 0, "cannot convert Float to Int"},
      {"nan", F(std::nan("")), 0, "cannot convert Float to Int"},
      {"inf", F(std::numeric_limits<double>::infinity()), 0, "cannot convert Float to Int"},
      {"trimmed string", S(" 42 "), 42, ""},
      {"unicode spaces", S("\u00a0+7\u2003"), 7, ""},
      {"signed", S("-9223372036854775808"), kMin, ""},
      {"too large", S("9223372036854775808"), 0, "cannot convert String to Int"},
      {"underscore", S("4_2"), 0, "cannot convert String to Int"},
      {"hex", S("0x2A"), 0, "cannot convert String to Int"},
      {"float text", S("42.0"), 0, "cannot convert String to Int"},
      {"empty", S(""), 0, "cannot convert String to Int"},
      {"lone sign", S("-"), 0, "cannot convert String to Int"},
      {"bool", B(true), 0, "int expects one Int, Float, or String value"},
      {"nil", Value(), 0, "int expects one Int, Float, or String value"},
  };
  for (const auto& c : cases) {
    IntResult r = convertToInt(c.in);
    EXPECT_EQ(r.message, c.message) << c.name;
    // For failing rows the value column is only a filler, so it is not compared.
    if (r.message.empty()) {
      EXPECT_EQ(r.value, c.value) << c.name;
    }
  }
}

TEST(Convert, ToFloat) {
  struct Case {
    const char* name;
    Value in;
    double value;
    const char* message;
  };
  // 2^53 + 1 has no exact double and rounds to the even neighbour 9007199254740992. Text too large
  // for a double is an error, but text too small, such as 1e-400, succeeds as zero.
  const std::vector<Case> cases = {
      {"float", F(2.5), 2.5, ""},
      {"int nearest", I((int64_t{1} << 53) + 1), 9007199254740992.0, ""},
      {"nan", F(std::nan("")), 0, "cannot convert non-finite Float"},
      {"string", S(" +3.0E-2 "), 0.03, ""},
      {"overflow", S("1e400"), 0, "cannot convert String to Float"},
      {"underflow", S("1e-400"), 0, ""},
      {"inf text", S("inf"), 0, "cannot convert String to Float"},
      {"list", L({}), 0, "float expects one Int, Float, or String value"},
  };
  for (const auto& c : cases) {
    FloatResult r = convertToFloat(c.in);
    EXPECT_EQ(r.message, c.message) << c.name;
    if (r.message.empty()) {
      EXPECT_EQ(r.value, c.value) << c.name;
    }
  }
}

// Digits on one side of the point are enough, but an exponent needs digits both before and after
// it.
TEST(Convert, DecimalFloatSyntax) {
  for (const char* ok : {"1", "-2.5", ".5", "5.", "1e9", "+3.0E-2", "0"}) EXPECT_TRUE(validDecimalFloat(ok)) << ok;
  // A leading space is refused here although convertToFloat accepts padded text, so callers must
  // trim before asking.
  for (const char* bad : {"", "+", ".", "e5", "1e", "1e+", "1_000", "0x10", "inf", "NaN", "1.2.3", " 1"})
    EXPECT_FALSE(validDecimalFloat(bad)) << bad;
}

TEST(NumberOps, IntAndFloatResultsAndMessages) {
  struct Case {
    NumberOp op;
    Value a, b;
    Value result;
    const char* message;
  };
  // Overflow is judged on the exact result: -(2^62) times 2 is kMin and fits, but 2^62 times 2 is
  // one past kMax. Int division cuts toward zero, so -7 / 2 is -3, and kMin / -1 overflows. One
  // Float operand makes the arithmetic Float, and negative zero still counts as a zero divisor.
  // Comparing with NaN gives false, not an error.
  const std::vector<Case> cases = {
      {NumberOp::Add, I(kMax), I(1), Value(), "Int arithmetic overflow"},
      {NumberOp::Add, I(kMin), I(-1), Value(), "Int arithmetic overflow"},
      {NumberOp::Subtract, I(kMin), I(1), Value(), "Int arithmetic overflow"},
      {NumberOp::Subtract, I(0), I(kMin), Value(), "Int arithmetic overflow"},
      {NumberOp::Multiply, I(-(int64_t{1} << 62)), I(2), I(kMin), ""},
      {NumberOp::Multiply, I(int64_t{1} << 62), I(2), Value(), "Int arithmetic overflow"},
      {NumberOp::Divide, I(7), I(2), I(3), ""},
      {NumberOp::Divide, I(-7), I(2), I(-3), ""},
      {NumberOp::Divide, I(1), I(0), Value(), "cannot divide by zero"},
      {NumberOp::Divide, I(kMin), I(-1), Value(), "Int arithmetic overflow"},
      {NumberOp::Divide, I(7), F(2.0), F(3.5), ""},
      {NumberOp::Divide, F(1.0), F(-0.0), Value(), "cannot divide by zero"},
      {NumberOp::Divide, F(1e308), F(1e-308), Value(), "numeric result is not finite"},
      {NumberOp::Add, F(0.5), I(1), F(1.5), ""},
      {NumberOp::Less, Value::object(make<DictValue>(0)), I(1), Value(), "LESS_NUMBER operands must be Number"},
      {NumberOp::Add, S("1"), I(1), Value(), "ADD_NUMBER operands must be Number"},
      {NumberOp::Equal, I(1), F(1.0), B(true), ""},
      {NumberOp::Less, I((int64_t{1} << 53) + 1), F(9007199254740992.0), B(false), ""},
      {NumberOp::LessEqual, F(std::nan("")), F(1), B(false), ""},
      {NumberOp::Equal, F(std::nan("")), F(std::nan("")), B(false), ""},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    RegisterResult r = executeNumberRegisterOperation(c.op, c.a, c.b);
    EXPECT_EQ(r.message, c.message) << "case " << i;
    if (!r.message.empty()) continue;
    EXPECT_TRUE(r.value.identical(c.result)) << "case " << i;
  }
}

TEST(NumberOps, ExactIntFloatComparison) {
  // Converting the Int to a double would make these two equal; the comparison must still see that
  // the Int is larger by one.
  EXPECT_EQ(compareIntFloat((int64_t{1} << 53) + 1, 9007199254740992.0).order, 1);
  EXPECT_EQ(compareIntFloat(1, 1.0).order, 0);
  EXPECT_EQ(compareIntFloat(kMax, 9223372036854775808.0).order, -1);
  EXPECT_EQ(compareIntFloat(kMin, -9223372036854775808.0).order, 0);
  EXPECT_EQ(compareIntFloat(kMin, -1e300).order, 1);
  // Cutting -3.5 down to -3 would suggest a tie, so the fraction has to decide: -3 is the greater.
  EXPECT_EQ(compareIntFloat(-3, -3.5).order, 1);
  EXPECT_TRUE(compareIntFloat(0, std::nan("")).unordered);
  // Operands arrive as raw 64-bit payloads, each with a flag that is true for Int. The first is
  // the bit pattern of 2.5 and the second the integer 2, so the order is 1.
  Order o = compareNumberRegisters(std::bit_cast<uint64_t>(2.5), false, 2, true);
  EXPECT_EQ(o.order, 1);
}

TEST(PrimitiveEquality, DecidesScalarsOnly) {
  struct Case {
    Value a, b;
    bool equal, decided;
  };
  // Int and Float compare by number, so 1 equals 1.0, but 0 does not equal false or nil. Two lists
  // are left undecided.
  const std::vector<Case> cases = {
      {I(0), B(false), false, true}, {Value(), Value(), true, true},   {L({}), L({}), false, false},
      {I(1), F(1.0), true, true},    {B(true), Value::boolean(9), true, true},
      {S("a"), S("a"), true, true},  {S("a"), I(1), false, true},      {Value(), I(0), false, true},
      {I(1), Value(), false, true},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    Decision d = primitiveRegistersEqual(cases[i].a, cases[i].b);
    EXPECT_EQ(d.decided, cases[i].decided) << i;
    // An undecided answer says nothing about equality, so equal is read only after decided.
    if (d.decided) {
      EXPECT_EQ(d.equal, cases[i].equal) << i;
    }
  }
}

// Different storage shares one name: a Map and a DictValue are both Dict. A record or variant
// reports its declared type, and for a variant the case name is left out.
TEST(PortableTypeName, NamesByForm) {
  EXPECT_EQ(portableTypeName(Value()), "Nil");
  EXPECT_EQ(portableTypeName(F(1)), "Float");
  EXPECT_EQ(portableTypeName(S("")), "String");
  EXPECT_EQ(portableTypeName(L({})), "Vector");
  EXPECT_EQ(portableTypeName(M({})), "Dict");
  EXPECT_EQ(portableTypeName(Value::object(make<DictValue>(0))), "Dict");
  EXPECT_EQ(portableTypeName(record("app::Point", {})), "app::Point");
  EXPECT_EQ(portableTypeName(variant("app::Shape", "app::Shape::Dot")), "app::Shape");
  // Opaque names can never be declared type names.
  std::string f = portableTypeName(Value::function(1));
  EXPECT_EQ(f.front(), '<');
}

TEST(RuneSlice, CopiesCharacters) {
  // Positions count characters, not bytes, and the end is exclusive: 1 to 3 takes the two-byte é
  // and one l.
  EXPECT_EQ(copiedRuneSlice("h\u00e9llo", 1, 3), "\u00e9l");
  // An end past the text is cut to its length, and a start past it, as in the next check, gives an
  // empty slice.
  EXPECT_EQ(copiedRuneSlice("h\u00e9llo", 2, 99), "llo");
  EXPECT_EQ(copiedRuneSlice("h\u00e9llo", 7, 9), "");
  EXPECT_EQ(copiedRuneSlice("abc", 1, 2), "b");
  // The invalid byte counts as one character and is copied as U+FFFD. The z also ends the hex
  // escape, which would swallow a following hex digit.
  EXPECT_EQ(copiedRuneSlice("a\xffz\u00e9", 1, 2), "\uFFFD");
  Bounds b = clampedBounds(2, 10, 4);
  EXPECT_EQ(b.start, 2u);
  EXPECT_EQ(b.end, 4u);
}

}  // namespace
}  // namespace tavrine::value
