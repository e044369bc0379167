// The collection builtins' element types, refusals and callbacks.
#include <gtest/gtest.h>

#include "checker_cases.h"

namespace tavrine::check::testing {
namespace {

// Many cases declare a result type that is wrong on purpose: the message "must return Int, but its
// body returns" then spells out the type the checker inferred. Where such a case expects no
// diagnostic, as with get on a Dict built from entries or on a record, the result is unknown, and
// an unknown type fits the declared one.
TEST(Collections, Rules) {
  const std::string inc = "def inc [x: Int] -> Int\n  + x 1\n";  // lines 1-2
  const CheckCase cases[] = {
      {"get of a Vector of String", "def f [xs: Vector[String]] -> Int\n  get xs 0\n",
       {"main.tvn:2:3 S0003 f must return Int, but its body returns String"}},
      {"get with a String index", "def f [xs: Vector[String]]\n  get xs \"a\"\n",
       {"main.tvn:2:10 S0003 Vector get index must be Int, got String"}},
      {"get with an Int key on a Dict", "def f [d: Dict]\n  get d 1\n", {"main.tvn:2:9 S0003 get key must be String, got Int"}},
      {"get of a Dict with known entries tells nothing", "def f [] -> Int\n  let d\n    dict\n      :a \"s\"\n  get d \"a\"\n", {}},
      {"get of a Dict of String", "def f [d: Dict[String]] -> Int\n  get d \"a\"\n",
       {"main.tvn:2:3 S0003 f must return Int, but its body returns String"}},
      {"get of a record", "record P\n  x: Int\ndef f [p: P] -> String\n  get p \"x\"\n", {}},
      {"map with an anonymous function", "def f [] -> Int\n  let add\n    fn [x]\n      + x 1\n  map add [1 2]\n",
       {"main.tvn:5:3 S0003 f must return Int, but its body returns Vector[Int]"}},
      {"map with a declared function is walked with the element",
       inc + "def f []\n  map inc [\"a\"]\n", {"main.tvn:4:3 S0003 argument 1 to inc must be Int, got String"}},
      {"map with two parameters", "def two [a b]\n  a\ndef f []\n  map two [1]\n",
       {"main.tvn:4:3 S0003 map function must accept one argument"}},
      {"filter returning a String", "def name [x]\n  \"n\"\ndef f []\n  filter name [1]\n",
       {"main.tvn:4:3 S0003 filter function must return Bool, got String"}},
      {"reduce against its initial value", "def step [acc x]\n  \"s\"\ndef f []\n  reduce step 0 [1]\n",
       {"main.tvn:4:3 S0003 reduce function must return Int, got String"}},
      {"reduce with an unknown initial value", "def step [acc x]\n  \"s\"\ndef f [start]\n  reduce step start [1]\n", {}},
      {"reduce arity", "def step [x]\n  x\ndef f []\n  reduce step 0 [1]\n",
       {"main.tvn:4:3 S0003 reduce function must accept accumulator and element arguments"}},
      {"vector of disagreeing items", "def f [] -> Int\n  vector 1 \"a\"\n",
       {"main.tvn:2:3 S0003 f must return Int, but its body returns Vector"}},
      {"vector of Ints", "def f [] -> Int\n  vector 1 2\n", {"main.tvn:2:3 S0003 f must return Int, but its body returns Vector[Int]"}},
      {"append to an unknown element", "def f [] -> Int\n  append [] 1\n",
       {"main.tvn:2:3 S0003 f must return Int, but its body returns Vector[Int]"}},
      {"append to mixed values keeps them mixed", "def f [] -> Int\n  let xs (append [1 \"a\"] 2)\n  concat \"<\" (get xs 1)\n",
       {"main.tvn:3:3 S0003 f must return Int, but its body returns String"}},
      {"append a mismatch", "def f []\n  append [1] \"a\"\n", {"main.tvn:2:14 S0003 append value must be Int, got String"}},
      {"concat of an Int", "def f []\n  concat \"a\" 1\n", {"main.tvn:2:14 S0003 argument 2 to concat must be String, got Int"}},
      {"length of an Int", "def f []\n  length 1\n", {"main.tvn:2:10 S0003 length value must be String, Vector, or Dict, got Int"}},
      {"length of an unknown value", "def f [x] -> String\n  length x\n",
       {"main.tvn:2:3 S0003 f must return String, but its body returns Int"}},
      {"dict.merge of disagreeing values", "def f [a: Dict[Int] b: Dict[String]]\n  dict.merge a b\n",
       {"main.tvn:2:16 S0003 dict.merge operands must have compatible value types"}},
      {"vector.replace with a Float index", "def f []\n  vector.replace [1] 1.5 2\n",
       {"main.tvn:2:22 S0003 argument 2 to vector.replace must be Int, got Float"}},
      {"vector.replace value", "def f []\n  vector.replace [1] 0 \"a\"\n",
       {"main.tvn:2:24 S0003 vector.replace argument 3 must be Int, got String"}},
      {"slice of an Int", "def f []\n  slice 1 0 1\n", {"main.tvn:2:9 S0003 slice collection must be String or Vector, got Int"}},
      {"a pipe step points at the line", "def f []\n  pipe [1]\n    append \"a\"\n",
       {"main.tvn:3:5 S0003 append value must be Int, got String"}},
  };
  expectChecks(cases);
}

// An Int index is enough to settle that an unannotated parameter is a Vector. A String key settles
// nothing, because get takes one on a Dict and on a record alike, so the parameter of key must
// stay without a type.
TEST(Collections, IndexingFixesAnUnannotatedParameter) {
  auto made = sessionFromTexts({{"main.tvn", "def at0 [xs]\n  get xs 0\ndef key [d]\n  get d \"k\"\n"}});
  ASSERT_TRUE(made.session);
  // The type has no element, since the body says nothing about what the Vector holds. Functions
  // are keyed by path and name, and at throws when either key or parameter is absent, which fails
  // the test.
  EXPECT_EQ(made.session->functions.at("main.tvn::at0").paramTypes.at(0), TypeRef{"Vector"});
  EXPECT_TRUE(made.session->functions.at("main.tvn::key").paramTypes.at(0).empty());
}

}  // namespace
}  // namespace tavrine::check::testing
