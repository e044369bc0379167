/*
 * Runs the builtins through tables of calls, each giving arguments and the expected display text
 * or failure message. The calls go through the same builtin() entry point, which reports whether
 * it knows the name, a value and possibly a diagnostic. The rows concentrate on edges: integer
 * limits, NaN, invalid UTF-8, clamped bounds and the order in which arguments are checked. Some
 * tests first fill the session with records or sources, because the result depends on them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "check/eval/builtin_case.h"
#include "check/eval/builtins.h"
#include "check/eval/value_fixtures.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

using namespace testvalues;

// The negative range reaches one further than the positive, so kMin has no positive counterpart
// and kMin divided by -1 does not fit.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Two Ints divide towards zero, so -7 / 2 is -3, and the remainder takes the sign of the left
// operand: -7 % 3 is -1. One Float operand makes the result a Float. A zero divisor is refused for
// Floats as well, including -0.0, and 1e308 * 10 is refused because it exceeds the range of a
// double.
TEST(CoreBuiltins, Arithmetic) {
  Session s;
  // kMin % -1 must answer 0 although the matching division overflows. In C++ that remainder is
  // undefined behaviour, so the evaluator cannot simply pass it on to the operator.
  expectBuiltins(s, {
      {"/", {I(7), I(2)}, "3"},
      {"/", {I(-7), I(2)}, "-3"},
      {"/", {F(7), I(2)}, "3.5"},
      {"+", {I(1), F(2.5)}, "3.5"},
      {"-", {I(1), I(3)}, "-2"},
      {"*", {I(6), I(7)}, "42"},
      {"/", {I(1), I(0)}, "!cannot divide by zero"},
      {"/", {F(1), F(0)}, "!cannot divide by zero"},
      {"/", {I(1), F(-0.0)}, "!cannot divide by zero"},
      {"%", {I(5), I(0)}, "!cannot divide by zero"},
      {"/", {I(kMin), I(-1)}, "!Int arithmetic overflow"},
      {"+", {I(kMax), I(1)}, "!Int arithmetic overflow"},
      {"*", {I(kMax), I(2)}, "!Int arithmetic overflow"},
      {"%", {I(kMin), I(-1)}, "0"},
      {"%", {I(-7), I(3)}, "-1"},
      {"%", {I(7), I(-3)}, "1"},
      {"*", {F(1e308), F(10)}, "!numeric result is not finite"},
      {"+", {S("a"), I(1)}, "!+ expects two Number values"},
      {"-", {I(1)}, "!- expects two Number values"},
      {"%", {F(1), I(1)}, "!% expects two Int values"},
  });
}

// Int and Float compare by exact value. 2^53 + 1 has no double of its own and would round to
// 9007199254740992, so converting the Int first would wrongly give true. Inside a Vector the kinds
// must match as well, which is why [1] and [1.0] differ.
TEST(CoreBuiltins, EqualityAndOrder) {
  Session s;
  const double nan = std::nan("");
  // NaN is unequal to itself, and the ordering rows involving it are false, so ">=" cannot be
  // computed as the negation of "<". Records compare by type name as well as fields, and tasks by
  // their arguments.
  expectBuiltins(s, {
      {"=", {I(1), F(1.0)}, "true"},
      {"=", {I((int64_t{1} << 53) + 1), F(9007199254740992.0)}, "false"},
      {"=", {V({I(1)}), V({F(1.0)})}, "false"},
      {"=", {F(nan), F(nan)}, "false"},
      {"!=", {F(nan), F(nan)}, "true"},
      {"=", {F(0.0), F(-0.0)}, "true"},
      {"=", {V({}), value::makeList({})}, "true"},
      {"=", {D({{"a", V({I(1)})}}), D({{"a", V({I(1)})}})}, "true"},
      {"=", {R("m::P", {{"x", I(1)}}), R("m::Q", {{"x", I(1)}})}, "false"},
      {"=", {Case("Result", "Ok", I(1)), Case("Result", "Ok", I(1))}, "true"},
      {"=", {Case("Result", "Ok", I(1)), Case("Result", "Error", I(1))}, "false"},
      {"=", {Nil(), Nil()}, "true"},
      {"=", {Nil(), B(false)}, "false"},
      {"=", {Fn("m::f"), Fn("m::f")}, "true"},
      {"=", {Task("fs.read", {S("a")}), Task("fs.read", {S("b")})}, "false"},
      {"=", {I(1)}, "!= expects two values"},
      {"!=", {I(1), I(2), I(3)}, "!!= expects two values"},
      {"<", {I(1), F(1.5)}, "true"},
      {">", {F(2.5), I(2)}, "true"},
      {"<=", {I(2), I(2)}, "true"},
      {">=", {I(1), I(2)}, "false"},
      {"<=", {F(nan), I(1)}, "false"},
      {">=", {F(nan), F(nan)}, "false"},
      {"<", {S("a"), S("b")}, "!< expects two Number values"},
  });
}

// Both operands are checked before the result is worked out: "and" with false and 1 is refused,
// although false alone would settle the answer.
TEST(CoreBuiltins, Logic) {
  Session s;
  expectBuiltins(s, {
      {"and", {B(true), B(false)}, "false"},
      {"or", {B(false), B(true)}, "true"},
      {"and", {B(false), I(1)}, "!and expects two Bool values"},
      {"or", {B(true)}, "!or expects two Bool values"},
      {"not", {B(false)}, "true"},
      {"not", {I(0)}, "!not expects one Bool value"},
  });
}

// A missing key is treated by container: a Dict gives nil, while a Vector index out of range and
// an unknown record field are failures. String lengths count characters, not bytes, so the six
// bytes of "héllo" give 5, and an invalid byte counts as one.
TEST(CoreBuiltins, VectorsAndDicts) {
  Session s;
  // "range" leaves out its end and counts down when the start is larger: 5 to 2 gives 5, 4, 3.
  // From kMax to kMin the distance itself does not fit an Int, so the size limit has to hold
  // without that subtraction overflowing. "slice" cuts an end past the last element back to the
  // length, and checks its bounds before its collection: 5 with bounds 1 and 0 reports the bounds.
  expectBuiltins(s, {
      {"vector", {}, "[]"},
      {"vector", {I(1), S("a")}, "[1 \"a\"]"},
      {"first", {V({I(1), I(2)})}, "1"},
      {"first", {V({})}, "!first expects a non-empty Vector"},
      {"first", {}, "!first expects one Vector"},
      {"rest", {V({I(1), I(2)})}, "[2]"},
      {"rest", {V({})}, "[]"},
      {"rest", {S("a")}, "!rest expects one Vector"},
      {"append", {V({I(1)}), I(2)}, "[1 2]"},
      {"append", {D({}), I(2)}, "!append expects a Vector and a value"},
      {"get", {V({I(1), I(2)}), I(1)}, "2"},
      {"get", {V({I(1), I(2)}), I(2)}, "!Vector index is out of range"},
      {"get", {V({I(1)}), S("0")}, "!Vector index is out of range"},
      {"get", {D({{"a", I(1)}}), S("b")}, "nil"},
      {"get", {D({}), I(1)}, "!Dict keys are String values"},
      {"get", {R("m::P", {{"x", I(1)}}), S("x")}, "1"},
      {"get", {R("m::P", {{"x", I(1)}}), S("y")}, "!unknown record field y"},
      {"get", {R("m::P", {}), I(1)}, "!Record keys are String values"},
      {"get", {S("ab"), I(0)}, "!get expects a Vector or Dict"},
      {"get", {V({})}, "!get expects a collection and a key"},
      {"assoc", {D({{"a", I(1)}}), S("b"), I(2)}, "{:a 1 :b 2}"},
      {"assoc", {V({}), S("a"), I(1)}, "!assoc expects a Dict or Record"},
      {"assoc", {D({}), I(1), I(1)}, "!assoc expects a String key"},
      {"assoc", {D({}), S("a")}, "!assoc expects a Dict, key, and value"},
      {"length", {S("h\xc3\xa9llo")}, "5"},
      {"length", {S("a\xff")}, "2"},
      {"length", {D({{"a", I(1)}})}, "1"},
      {"length", {I(1)}, "!length expects a String, Vector, or Dict"},
      {"length", {}, "!length expects one collection"},
      {"empty?", {S("")}, "true"},
      {"empty?", {V({I(1)})}, "false"},
      {"empty?", {Nil()}, "!empty? expects a String, Vector, or Dict"},
      {"empty?", {S(""), S("")}, "!empty? expects one collection"},
      {"range", {I(2), I(5)}, "[2 3 4]"},
      {"range", {I(5), I(2)}, "[5 4 3]"},
      {"range", {I(2), I(2)}, "[]"},
      {"range", {I(0), F(2)}, "!range expects start and end Int values"},
      {"range", {I(0), I(kMax)}, "!range result exceeds VM collection limit"},
      {"range", {I(kMax), I(kMin)}, "!range result exceeds VM collection limit"},
      {"slice", {S("h\xc3\xa9llo"), I(1), I(3)}, "\"\xc3\xa9l\""},
      {"slice", {V({I(1), I(2), I(3)}), I(2), I(10)}, "[3]"},
      {"slice", {S("abc"), I(5), I(9)}, "\"\""},
      {"slice", {S("abc"), I(2), I(1)}, "!slice bounds must be non-negative Int values with end after start"},
      {"slice", {S("abc"), I(-1), I(1)}, "!slice bounds must be non-negative Int values with end after start"},
      {"slice", {I(5), I(0), I(1)}, "!slice expects a String or Vector"},
      {"slice", {I(5), I(1), I(0)}, "!slice bounds must be non-negative Int values with end after start"},
      {"slice", {S("a"), I(0)}, "!slice expects a String or Vector, start, and end"},
      {"vector.concat", {V({I(1)}), V({I(2)})}, "[1 2]"},
      {"vector.concat", {V({I(1)}), D({})}, "!vector.concat expects two Vectors"},
      {"vector.replace", {V({I(1), I(2)}), I(1), S("x")}, "[1 \"x\"]"},
      {"vector.replace", {V({I(1)}), I(1), I(0)}, "!Vector index is out of range"},
      {"vector.replace", {D({}), I(0), I(0)}, "!Vector index is out of range"},
      {"vector.replace", {V({I(1)}), I(0)}, "!vector.replace expects a Vector, index, and replacement"},
      {"dict.merge", {D({{"a", I(1)}, {"b", I(1)}}), D({{"a", I(2)}})}, "{:a 2 :b 1}"},
      {"dict.merge", {D({}), V({})}, "!dict.merge expects two Dict values"},
  });
}

// The other tests use record names that the session does not declare. Here the declaration is
// present, so a new value is checked against the field's type.
TEST(CoreBuiltins, AssocChecksARecordFieldAgainstItsDeclaredType) {
  Session s;
  recordType point;
  point.name = "m.tvn::P";
  point.localName = "P";
  point.fields = {recordField{"count", {"Int"}, {}}};
  // The key must equal the type name inside the record value, or the declaration would not be
  // found and the Int rule could not apply.
  s.records.emplace(point.name, point);
  expectBuiltins(s, {
      {"assoc", {R("m.tvn::P", {{"count", I(1)}}), S("count"), S("2")}, "!count must be Int"},
      {"assoc", {R("m.tvn::P", {{"count", I(1)}}), S("other"), I(2)}, "!unknown record field other"},
  });
}

// The handled flag separates an unknown name from a refused call. A name that merely begins like a
// known namespace, such as "math.no-such", must come back unhandled with no diagnostic and a nil
// value, so the caller can go on to other meanings of the name.
TEST(CoreBuiltins, NoBuiltinIsHandledAndDoesNothing) {
  Session s;
  for (std::string_view name : {"nothing", "math.no-such", "grid.other", "ray3d.other", "llm.digest", "Vector"}) {
    BuiltinOutcome r = builtin(s, name, {}, Span{}, nullptr);
    EXPECT_FALSE(r.handled) << name;
    EXPECT_FALSE(r.diagnostic) << name;
    EXPECT_TRUE(r.value.isNil()) << name;
  }
}

// "dicts.nothing" is handled and refused, unlike the unknown "math" name above. A wrong argument
// count gives the same message as an unknown name for math.max, while the "source" functions name
// what they expect.
TEST(CoreBuiltins, NativeNamespaces) {
  Session s;
  // Stored with b first, so the sorted result of source.paths cannot come from insertion order.
  s.sources = {{"b.tvn", "two"}, {"a.tvn", "one"}};
  // Token columns count from the start of the requested range. In "let total = price * 2 # note",
  // bounds 4 and 15 select "total = pri": total is at 0, "=" at 6, and "pri" at 8, cut off by the
  // end. An end past the line is allowed, a start at its end gives an empty Vector, and "#" opens
  // a comment even in the middle of a word.
  expectBuiltins(s, {
      {"math.max", {I(1), I(2)}, "2"},
      {"math.max", {I(1)}, "!unknown or incorrectly called intrinsic math.max"},
      {"dicts.keys", {D({{"b", I(1)}, {"a", I(2)}})}, "[\"a\" \"b\"]"},
      {"dicts.nothing", {}, "!unknown or incorrectly called intrinsic dicts.nothing"},
      {"grid.centered-subset", {I(1), I(2), I(3)}, "!unknown or incorrectly called intrinsic grid.centered-subset"},
      {"source.paths", {}, "[\"a.tvn\" \"b.tvn\"]"},
      {"source.paths", {I(1)}, "!source.paths expects no values"},
      {"source.read", {S("a.tvn")}, "\"one\""},
      {"source.read", {S("std/list.tvn")}, "!source file is not available: std/list.tvn"},
      {"source.read", {}, "!source.read expects one path"},
      {"source.read", {I(1)}, "!source.read expects a String path"},
      {"source.tokens", {S("let x"), I(0)}, "!source.tokens expects a line, start, and end"},
      {"source.tokens", {S("x"), I(-1), I(1)}, "!source.tokens expects a String and valid non-negative bounds"},
      {"source.tokens", {S("x"), I(2), I(1)}, "!source.tokens expects a String and valid non-negative bounds"},
      {"source.tokens", {S("x"), I(0), F(1)}, "!source.tokens expects a String and valid non-negative bounds"},
      {"source.tokens", {S("let total = price * 2 # note"), I(4), I(15)},
       "[{:column 0 :kind \"plain\" :text \"total\"} {:column 6 :kind \"operator\" :text \"=\"} "
       "{:column 8 :kind \"plain\" :text \"pri\"}]"},
      {"source.tokens", {S("abc"), I(3), I(9)}, "[]"},
      {"source.tokens", {S("x->y"), I(0), I(100)},
       "[{:column 0 :kind \"plain\" :text \"x\"} {:column 1 :kind \"operator\" :text \"->\"} "
       "{:column 3 :kind \"plain\" :text \"y\"}]"},
      {"source.tokens", {S("k#b"), I(0), I(100)},
       "[{:column 0 :kind \"plain\" :text \"k\"} {:column 1 :kind \"comment\" :text \"#b\"}]"},
      {"source.tokens", {S("math.max empty?"), I(0), I(100)},
       "[{:column 0 :kind \"builtin\" :text \"math.max\"} {:column 9 :kind \"builtin\" :text \"empty?\"}]"},
      {"ray3d.frame-hits-cell?", {I(1)}, "!unknown or incorrectly called intrinsic ray3d.frame-hits-cell?"},
  });
}

// Every row of the builtin table has its case in the checking road's
// evaluator: a row added without one would fall through the family's
// switch and read as no builtin at all. Called with no arguments, each
// either answers or refuses them; none may say it does not know the name.
TEST(CoreBuiltins, EveryRowIsEvaluated) {
  Session s;
  Span span;
  for (const BuiltinInfo& row : builtinTable()) {
    BuiltinOutcome r = builtin(s, row.name, {}, span, nullptr);
    // Only the flag is asserted, because a refusal counts as handled too: "first" without
    // arguments gives a diagnostic and still passes.
    EXPECT_TRUE(r.handled) << row.name << " has no case in the evaluator";
  }
}

}  // namespace
}  // namespace tavrine::check
