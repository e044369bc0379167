/*
 * Tables of builtin calls check text, conversion, JSON and result builtins against expected text.
 * Each row gives a builtin's name, its argument values and the printed result; a leading "!" marks
 * a row that expects the call to fail with the message after it. The rows of one test run against
 * one Session. The last test builds values sized from the machine's limits, so its rows follow
 * those constants when they change.
 */
#include <gtest/gtest.h>

#include "check/eval/builtin_case.h"
#include "check/eval/value_fixtures.h"
#include "value/limits.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

using namespace testvalues;

// Wrong counts and wrong types are both covered, and a builtin may word them differently: replace
// names its three arguments when one is missing, but asks for three String values when one is an
// Int.
TEST(TextBuiltins, Strings) {
  Session s;
  // Empty text splits to one empty String on a comma, but to no elements on an empty separator.
  // Replacing empty old text inserts at every boundary, so "ab" gains three dashes. Matches do not
  // overlap: in "aaa" the first two letters become "b" and the last stays, giving "ba".
  expectBuiltins(s, {
      {"concat", {}, "\"\""},
      {"concat", {S("a"), S("b"), S("c")}, "\"abc\""},
      {"concat", {S("a"), I(1)}, "!concat expects String values"},
      {"join", {V({S("a"), S("b")}), S(", ")}, "\"a, b\""},
      {"join", {V({}), S(",")}, "\"\""},
      {"join", {V({S("a"), I(1)}), S(",")}, "!join expects a Vector of String values"},
      {"join", {S("a"), S(",")}, "!join expects a Vector of String values and a separator"},
      {"split", {S(""), S(",")}, "[\"\"]"},
      {"split", {S("a,,b"), S(",")}, "[\"a\" \"\" \"b\"]"},
      {"split", {S("ab"), S("")}, "[\"a\" \"b\"]"},
      {"split", {S(""), S("")}, "[]"},
      {"split", {S("a")}, "!split expects a String and separator"},
      {"trim", {S(" \t a b\n")}, "\"a b\""},
      {"trim", {I(1)}, "!trim expects one String"},
      {"upper", {S("h\xc3\xa9")}, "\"H\xc3\x89\""},
      {"upper", {}, "!upper expects one String"},
      {"lower", {S("AbC")}, "\"abc\""},
      {"lower", {S("a"), S("b")}, "!lower expects one String"},
      {"replace", {S("ab"), S(""), S("-")}, "\"-a-b-\""},
      {"replace", {S("aaa"), S("aa"), S("b")}, "\"ba\""},
      {"replace", {S("a"), S("a")}, "!replace expects a String, old text, and new text"},
      {"replace", {S("a"), S("a"), I(1)}, "!replace expects three String values"},
      {"contains?", {S("abc"), S("")}, "true"},
      {"contains?", {S("abc"), S("bd")}, "false"},
      {"contains?", {S("abc"), I(1)}, "!contains? expects two String values"},
  });
}

TEST(TextBuiltins, ConversionsJsonAndResults) {
  Session s;
  // Float to Int drops the fraction toward zero. The lowest Int, -2^63, converts, while 2^63 is
  // one past the highest and fails. For Floats, 1e-400 underflows to 0 but 1e400 is an error. The
  // .try forms turn a bad value or type into an Error result, yet a wrong argument count still
  // fails the call.
  expectBuiltins(s, {
      {"str", {V({I(1), S("a")})}, "\"[1 \\\"a\\\"]\""},
      {"string", {}, "!string expects one value"},
      {"str", {I(1), I(2)}, "!str expects one value"},
      {"int", {S(" 42 ")}, "42"},
      {"int", {S("+7")}, "7"},
      {"int", {F(-2.9)}, "-2"},
      {"int", {F(-9223372036854775808.0)}, "-9223372036854775808"},
      {"int", {F(9223372036854775808.0)}, "!cannot convert Float to Int"},
      {"int", {S("1_000")}, "!cannot convert String to Int"},
      {"int", {S("0x10")}, "!cannot convert String to Int"},
      {"int", {S("4.0")}, "!cannot convert String to Int"},
      {"int", {S("")}, "!cannot convert String to Int"},
      {"int", {B(true)}, "!int expects one Int, Float, or String value"},
      {"int", {}, "!int expects one Int, Float, or String value"},
      {"float", {S("1e3")}, "1000"},
      {"float", {S(".5")}, "0.5"},
      {"float", {S("1e-400")}, "0"},
      {"float", {S("Infinity")}, "!cannot convert String to Float"},
      {"float", {S("0x1p3")}, "!cannot convert String to Float"},
      {"float", {S("1e400")}, "!cannot convert String to Float"},
      {"float", {B(true)}, "!float expects one Int, Float, or String value"},
      {"float", {I(1), I(2)}, "!float expects one Int, Float, or String value"},
      {"int.try", {S("x")}, "Error(\"cannot convert String to Int\")"},
      {"int.try", {B(true)}, "Error(\"int expects one Int, Float, or String value\")"},
      {"int.try", {S("12")}, "Ok(12)"},
      {"int.try", {I(1), I(2)}, "!int.try expects one Int, Float, or String value"},
      {"float.try", {S("2.5")}, "Ok(2.5)"},
      {"float.try", {}, "!float.try expects one Int, Float, or String value"},
      {"json.parse", {S("[1, 2.0]")}, "Ok([1 2])"},
      {"json.parse", {S("[1")}, "Error(\"invalid JSON at byte 3: expected ',' or ']' after array element\")"},
      {"json.parse", {I(1)}, "!json.parse expects one String"},
      {"json.stringify", {D({{"b", I(1)}, {"a", S("<")}})}, "Ok(\"{\\\"a\\\":\\\"<\\\",\\\"b\\\":1}\")"},
      {"json.stringify", {Task("clock.now")}, "Error(\"cannot encode phase0.taskValue as JSON\")"},
      {"json.stringify", {}, "!json.stringify expects one value"},
      {"Ok", {V({I(1)})}, "Ok([1])"},
      {"Error", {}, "!Error expects one value"},
      {"Ok", {I(1), I(2)}, "!Ok expects one value"},
      {"nil?", {Nil()}, "true"},
      {"nil?", {S("")}, "false"},
      {"nil?", {}, "!nil? expects one value"},
  });
}

// A String doubled in a loop reaches the machine's String limit in a few
// dozen steps: every builtin that can grow one stops there with one
// failure instead of exhausting memory.
TEST(TextBuiltins, GrowthStopsAtTheMachineLimits) {
  Session s;
  // Just over half the limit, so one copy fits and two do not: with a limit of 10 this is 6
  // characters, and doubling gives 12.
  Value big = S(std::string(value::kStringLimit / 2 + 1, 'a'));
  // Exactly at the collection limit, so adding a single element is the smallest possible overflow.
  Value wide = value::makeList(std::vector<Value>(value::kCollectionLimit, I(0)));
  expectBuiltins(s, {
      {"concat", {big, big}, "!concat result exceeds VM string limit"},
      {"join", {V({big, big}), S("")}, "!join result exceeds VM string limit"},
      {"replace", {big, S("a"), S("aa")}, "!replace result exceeds VM string limit"},
      {"str", {V({big, big})}, "!stringify result exceeds VM string limit"},
      {"vector.concat", {wide, V({I(1)})}, "!vector.concat result exceeds VM collection limit"},
      {"append", {wide, I(1)}, "!append result exceeds VM collection limit"},
  });
  // The limit itself is allowed: limit - 1 characters plus one more must still give a String. Only
  // the kind of the result is checked.
  EXPECT_TRUE(builtin(s, "concat", std::vector<Value>{S(std::string(value::kStringLimit - 1, 'a')), S("b")}, Span{}, nullptr)
                  .value.is(value::ObjectKind::String));
}

}  // namespace
}  // namespace tavrine::check
