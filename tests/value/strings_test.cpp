/*
 * Checks the value layer's string interning, size prediction, case conversion, deep equality and
 * error prefixing. The length and count functions work out how large a result would be without
 * building it, and give an empty result instead of a number once a limit is passed. Their tests
 * therefore pair an input that lands exactly on kStringLimit or kCollectionLimit with one that
 * lands just past it. Equality runs from a table of named pairs.
 */
#include "value/strings.h"

#include <gtest/gtest.h>

#include <cmath>

#include "helpers.h"
#include "value/functions.h"
#include "value/interned.h"
#include "value/vectors.h"

namespace tavrine::value {
namespace {

using namespace testing;

// A case test answers "different" for two distinct interned Strings
// without reading their texts: the intern table must hand out one String
// per text and mark no other.
TEST(InternedStrings, OneMarkedStringPerText) {
  const Value a = internedString("interned.case::A");
  // The second text is put together at run time, so a match with the first can only come from
  // comparing contents, not from two literals sharing an address.
  const Value again = internedString(std::string("interned.case::") + "A");
  const Value b = internedString("interned.case::B");
  EXPECT_TRUE(a.identical(again));
  EXPECT_FALSE(a.identical(b));
  EXPECT_TRUE(a.as<String>()->interned() && b.as<String>()->interned());
  // A marked copy of a text already in the table would be a second interned String for it, and the
  // case test would then call two equal texts different.
  const Value made = makeString("interned.case::A");
  EXPECT_FALSE(made.as<String>()->interned());
  EXPECT_FALSE(Value(makeStringOf("interned.case::B")).as<String>()->interned());
  // Past the longest text the table keeps, a String is made, not interned.
  EXPECT_FALSE(internedString(std::string(2000, 'x')).as<String>()->interned());
}

// The two arguments are added: the limit itself is accepted, one byte more is not. A negative
// length is refused, as is a second argument that is over the limit alone.
TEST(StringLimits, CheckedLength) {
  EXPECT_EQ(checkedStringLength(kStringLimit, 0), kStringLimit);
  EXPECT_FALSE(checkedStringLength(kStringLimit, 1));
  EXPECT_FALSE(checkedStringLength(-1, 0));
  EXPECT_FALSE(checkedStringLength(0, kStringLimit + 1));
}

TEST(StringLimits, JoinedLength) {
  std::vector<std::string_view> two = {"ab", "c"};
  // 2 bytes, 1 for the separator and 1 more make 4; no separator follows the last piece.
  EXPECT_EQ(joinedStringLength(two, ","), 4);
  EXPECT_EQ(joinedStringLength(std::span<const std::string_view>(), ","), 0);
  // These pieces join to zero bytes, so only their number can be the reason for the refusal.
  std::vector<std::string_view> many(kCollectionLimit + 1, "");
  EXPECT_FALSE(joinedStringLength(many, ""));
  // Two halves fill the limit exactly, which needs kStringLimit to be even; the one-byte separator
  // then tips the same pieces over.
  std::string half(kStringLimit / 2, 'x');
  std::vector<std::string_view> halves = {half, half};
  EXPECT_EQ(joinedStringLength(halves, ""), kStringLimit);
  EXPECT_FALSE(joinedStringLength(halves, "-"));
}

TEST(StringLimits, ReplacedLength) {
  EXPECT_EQ(replacedStringLength("aaa", "a", ""), 0);
  // An empty pattern matches before each character and once at the end: 3 bytes plus 4 insertions
  // is 7.
  EXPECT_EQ(replacedStringLength("abc", "", "x"), 7);
  EXPECT_EQ(replacedStringLength("\u00e9", "", "x"), 4);  // one character, two bytes: two occurrences
  EXPECT_EQ(replacedStringLength("aaaa", "aa", "b"), 2);  // non-overlapping
  // One byte short of the limit with a single match: "zz" adds one byte and just fits, "zzz" adds
  // two and does not.
  std::string big(kStringLimit - 1, 'x');
  big[0] = 'y';
  EXPECT_EQ(replacedStringLength(big, "y", "zz"), kStringLimit);
  EXPECT_FALSE(replacedStringLength(big, "y", "zzz"));
}

TEST(StringLimits, SplitCount) {
  // An empty text has no parts even with a separator, whereas a text holding only separators has
  // one part more than it has separators.
  EXPECT_EQ(splitStringCount("", ","), 0);
  EXPECT_EQ(splitStringCount("", ""), 0);
  EXPECT_EQ(splitStringCount("a,b", ","), 2);
  // An empty separator splits by character, so the two-byte letter counts once: 5 parts from 6
  // bytes.
  EXPECT_EQ(splitStringCount("h\u00e9llo", ""), 5);
  EXPECT_EQ(splitStringCount(",,", ","), 3);
  // As many separators as the collection limit would give one part too many.
  std::string many(kCollectionLimit, ',');
  EXPECT_FALSE(splitStringCount(many, ","));
}

TEST(CaseConversion, UpperAndLower) {
  EXPECT_FALSE(upperStringIfChanged("ABC 123"));  // unchanged: no new String
  EXPECT_EQ(upperString("abc \u00e9"), "ABC \u00c9");
  EXPECT_EQ(lowerString("\u00c0BC"), "\u00e0bc");
  // A byte that is not valid UTF-8 comes out as the replacement character instead of failing the
  // conversion.
  EXPECT_EQ(upperString("a\xff"), "A\uFFFD");
  EXPECT_FALSE(lowerStringIfChanged("\u00e0"));  // non-ASCII but already lower
}

TEST(DeepEquality, StructuralCases) {
  struct Case {
    const char* name;
    Value a, b;
    bool equal;
  };
  // Floats compare as numbers, so NaN differs from itself and the two zeros are equal, but an Int
  // never equals a Float here. Record fields match by name in whatever order they were given, and
  // an Int vector equals a list of the same Ints. Booleans compare by truth, so payload 5 equals
  // true. Tasks compare by kind, then by name and arguments or by the function they call.
  const std::vector<Case> cases = {
      {"nan", F(std::nan("")), F(std::nan("")), false},
      {"zeros", F(0.0), F(-0.0), true},
      {"int vs float differ in form", I(1), F(1.0), false},
      {"strings", S("ab"), S("ab"), true},
      {"lists", L({I(1), L({S("x")})}), L({I(1), L({S("x")})}), true},
      {"list lengths", L({I(1)}), L({I(1), I(2)}), false},
      {"maps", M({{"a", I(1)}}), M({{"a", I(1)}}), true},
      {"map keys", M({{"a", I(1)}}), M({{"b", I(1)}}), false},
      {"records", record("P", {{"x", I(1)}, {"y", I(2)}}), record("P", {{"y", I(2)}, {"x", I(1)}}), true},
      {"record types", record("P", {{"x", I(1)}}), record("Q", {{"x", I(1)}}), false},
      {"record field vector vs list", record("P", {{"v", makeIntVector({1, 2})}}), record("P", {{"v", L({I(1), I(2)})}}),
       true},
      {"variants", variant("R", "Ok", I(1)), variant("R", "Ok", I(1)), true},
      {"variant payload", variant("R", "Ok", I(1)), variant("R", "Ok", I(2)), false},
      {"variant vs none", variant("R", "Ok", I(1)), variant("R", "Ok"), false},
      {"functions", makeFunctionValue(2, {I(1)}), makeFunctionValue(2, {I(1)}), true},
      {"function index", Value::function(1), Value::function(2), false},
      {"bool payloads", Value::boolean(5), B(true), true},
      {"host tasks", Value::object(make<Task>("clock.now", std::vector<Value>{I(1)})),
       Value::object(make<Task>("clock.now", std::vector<Value>{I(1)})), true},
      {"host task args", Value::object(make<Task>("clock.now", std::vector<Value>{I(1)})),
       Value::object(make<Task>("clock.now", std::vector<Value>{I(2)})), false},
      {"host task names", Value::object(make<Task>("a", std::vector<Value>{})),
       Value::object(make<Task>("b", std::vector<Value>{})), false},
      {"call tasks", Value::object(make<Task>(Value::function(3))), Value::object(make<Task>(Value::function(3))),
       true},
      {"call vs host task", Value::object(make<Task>(Value::function(3))),
       Value::object(make<Task>("", std::vector<Value>{})), false},
  };
  for (const auto& c : cases) EXPECT_EQ(runtimeValuesEqual(c.a, c.b), c.equal) << c.name;
}

TEST(ContextualError, PrefixWithoutSeparator) {
  // The two texts are joined as they are, so the caller's prefix has to bring its own ": ".
  EXPECT_EQ(contextualError("decode x: ", Error("bad magic")).message, "decode x: bad magic");
}

}  // namespace
}  // namespace tavrine::value
