/*
 * Checks the testing natives and the value text used for reporting. An expectation that holds
 * returns true; one that does not is an error starting with "expectation failed: ", while
 * arguments of the wrong type get a message without that prefix. The later tests call testingValue
 * and testingEqual directly to cover formatting, very deep nesting and the cutting of huge values.
 */
#include "intrinsic/testing_value.h"

#include "native_cases.h"
#include "value/records.h"

namespace tavrine::intrinsic {
namespace {

using namespace testcases;

Value Ok(Value payload) { return Value::object(value::make<value::Variant>("Result", "Ok", std::move(payload))); }

// The first argument is the received value and the second the expected one, so I(3) against "ok"
// reports 'expected "ok", received 3'. Int and Float compare by number at the top level, yet not
// inside a list: [1] and [1.0] differ although both print as [1]. The large pair is 2^53 and 2^53
// + 1, which become the same double and would wrongly match if compared as Floats.
TEST(TestingNatives, Equality) {
  runCases({
      ok("testing.equal", {I(1), F(1.0)}, B(true)),
      ok("testing.equal", {S("a"), S("a")}, B(true)),
      ok("testing.equal", {D({{"k", Ints({1})}}), D({{"k", Ints({1})}})}, B(true)),
      ok("testing.equal", {F(kInf), F(kInf)}, B(true)),
      // Two Ints compare exactly, not through Float.
      err("testing.equal", {I(9007199254740992), I(9007199254740993)},
          "expectation failed: expected 9007199254740993, received 9007199254740992"),
      err("testing.equal", {Ints({1}), V({F(1.0)})}, "expectation failed: expected [1], received [1]"),
      err("testing.equal", {F(kNaN), F(kNaN)}, "expectation failed: expected NaN, received NaN"),
      err("testing.equal", {I(3), S("ok")}, "expectation failed: expected \"ok\", received 3"),
      err("testing.equal", {B(true), I(1)}, "expectation failed: expected 1, received true"),
      // A payload still in a machine form (a typed vector) compares by its
      // plain form.
      ok("testing.equal", {Ok(Ints({1, 2})), Ok(V({I(1), I(2)}))}, B(true)),
      ok("testing.equal", {V({Ints({3})}), V({V({I(3)})})}, B(true)),
      err("testing.equal", {Ok(Ints({1})), Ok(Ints({2}))}, "expectation failed: expected Ok([2]), received Ok([1])"),
      ok("testing.not-equal", {I(1), I(2)}, B(true)),
      ok("testing.not-equal", {F(kNaN), F(kNaN)}, B(true)),
      err("testing.not-equal", {I(2), F(2.0)}, "expectation failed: did not expect 2"),
  });
}

// is-false also returns true when it holds, not the Bool it was given. approx takes received,
// expected and tolerance: 1.05 is 0.05 away from 1 and passes at 0.1, while 1.5 is 0.5 away and
// fails.
TEST(TestingNatives, Assertions) {
  runCases({
      ok("testing.is-true", {B(true)}, B(true)),
      err("testing.is-true", {B(false)}, "expectation failed: expected true, received false"),
      err("testing.is-true", {I(1)}, "testing.is-true expects a Bool"),
      ok("testing.is-false", {B(false)}, B(true)),
      err("testing.is-false", {B(true)}, "expectation failed: expected false, received true"),
      err("testing.is-false", {S("no")}, "testing.is-false expects a Bool"),
      ok("testing.check", {B(true), S("fine")}, B(true)),
      err("testing.check", {B(false), S("sum is off")}, "expectation failed: sum is off"),
      err("testing.check", {B(false), I(1)}, "testing.check expects a Bool condition and String message"),
      ok("testing.approx", {F(1.05), I(1), F(0.1)}, B(true)),
      err("testing.approx", {F(1.5), I(1), F(0.1)}, "expectation failed: expected 1 within 0.1, received 1.5"),
      err("testing.approx", {F(1.0), I(1), F(-0.1)},
          "testing.approx expects finite Numbers and a non-negative tolerance"),
      err("testing.approx", {F(kNaN), I(1), F(0.1)},
          "testing.approx expects finite Numbers and a non-negative tolerance"),
      err("testing.fail", {S("boom")}, "expectation failed: boom"),
      err("testing.fail", {I(0)}, "testing.fail expects a String"),
  });
}

// Position changes the form: a string is quoted and escaped at the top level but bare inside a
// list or map, and nil becomes <nil> when nested. In a quoted string the invalid byte 0xFF is
// escaped while a valid é is kept.
TEST(TestingValue, GenericForms) {
  const struct {
    Value v;
    std::string text;
  } cases[] = {
      {Value(), "nil"},
      {S("a\"b\\\n\t\x01\xff" "\xC3\xA9"), "\"a\\\"b\\\\\\n\\t\\x01\\xff\xC3\xA9\""},
      {F(1e6), "1e+06"},
      {F(123456.0), "123456"},
      {F(0.0001), "0.0001"},
      {F(0.00001), "1e-05"},
      {F(-kInf), "-Inf"},
      {V({S("a"), Value(), I(2), V({B(false)})}), "[a <nil> 2 [false]]"},
      {D({{"b", I(2)}, {"a", S("x")}}), "map[a:x b:2]"},
      {V({}), "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(testingValue(c.v), c.text);

  // Nesting from outside does not exhaust the stack.
  Value deep = V({});
  for (int i = 0; i < 100000; ++i) deep = V({deep});
  EXPECT_FALSE(testingValue(deep).empty());
  EXPECT_TRUE(testingEqual(deep, deep));
}

TEST(TestingValue, LargeValuesAreCut) {
  // A vector sharing itself 60 levels down has 2^60 leaves; a 16 MiB
  // string shown twice would pass the limit. Both are cut with "...".
  Value shared = S("leaf");
  for (int i = 0; i < 60; ++i) shared = V({shared, shared});
  const std::string text = testingValue(shared);
  EXPECT_EQ(text.substr(0, 8), "[[[[[[[[");
  EXPECT_EQ(text.substr(text.size() - 3), "...");
  // The bound is 4 MiB, 4,194,304 bytes, plus the three of "...".
  EXPECT_LE(text.size(), 4'194'307u);
  const std::string big(16'777'216, 'x');
  auto failed = Execute("testing.equal", std::vector<Value>{S(big), S(big + "y")});
  ASSERT_FALSE(failed);
  // Two uncut strings would need over 32 MiB, so a message shorter than one of them shows that the
  // cut was made.
  EXPECT_LT(failed.error().message.size(), 16'777'216u);
  EXPECT_EQ(failed.error().message.substr(0, 30), "expectation failed: expected \"");
}

}  // namespace
}  // namespace tavrine::intrinsic
