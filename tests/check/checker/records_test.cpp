// Record constructors, `with` and keyword field lines.
#include <gtest/gtest.h>

#include "checker_cases.h"

namespace tavrine::check::testing {
namespace {

const std::string kPoint = "record Point\n  x: Int\n  y: Int\n";  // lines 1-3
// Both fields share T, so the value of a decides what b may hold: after :a 1, T is Int and the
// String given to b is refused.
const std::string kBox = "record Box [T]\n  a: T\n  b: T\n";     // lines 1-3

// A bare Point gives the record type without asking for fields, but once anything follows the
// name, missing fields are reported.
TEST(Records, Constructors) {
  // A missing field is reported at the constructor's name, and only the first in declaration
  // order: with c given, T3 lacks a and b but names a. Faults in the field lines come before that,
  // so the row with :x twice says nothing of the absent y. In the Tag row no field mentions T, so
  // no value can settle it, whereas unknown values given to Box raise no complaint.
  const CheckCase cases[] = {
      {"fields on the head line are not read", kPoint + "def f []\n  Point :x 1 :y 2\n", {"main.tvn:5:3 S0005 missing Point field x"}},
      {"the name alone is the record type", kPoint + "def f [] -> Int\n  Point\n",
       {"main.tvn:5:3 S0003 f must return Int, but its body returns Point"}},
      {"a good constructor", kPoint + "def f [] -> Point\n  Point\n    :x 1\n    :y 2\n", {}},
      {"duplicate", kPoint + "def f []\n  Point\n    :x 1\n    :x 1\n", {"main.tvn:7:5 S0005 duplicate Point field x"}},
      {"unknown before duplicate", kPoint + "def f []\n  Point\n    :z 1\n    :z 1\n", {"main.tvn:6:5 S0005 unknown Point field z"}},
      {"only the first missing field", "record T3\n  a: Int\n  b: Int\n  c: Int\ndef f []\n  T3\n    :c 1\n",
       {"main.tvn:6:3 S0005 missing T3 field a"}},
      {"a line without a keyword", kPoint + "def f []\n  Point\n    x 1\n", {"main.tvn:6:5 S0005 Point fields begin with :name"}},
      {"a field of the wrong type", kPoint + "def f []\n  Point\n    :x \"a\"\n    :y 2\n",
       {"main.tvn:6:8 S0003 x must be Int, got String"}},
      // The shapes the compiler refuses are refused here, so the editor shows them.
      {"a field line of two values", kPoint + "def f []\n  Point\n    :x 1 2\n    :y 2\n",
       {"main.tvn:6:5 S0005 Point field requires exactly one value"}},
      {"a field line without a value", kPoint + "def f []\n  Point\n    :x\n    :y 2\n",
       {"main.tvn:6:5 S0005 Point field requires exactly one value"}},
      {"a generic binds on first use", kBox + "def f []\n  Box\n    :a 1\n    :b \"s\"\n",
       {"main.tvn:7:8 S0003 b must be Int, got String"}},
      {"a generic instance", kBox + "def f [] -> Int\n  Box\n    :a 1\n    :b 2\n",
       {"main.tvn:5:3 S0003 f must return Int, but its body returns Box[Int]"}},
      {"a parameter no field mentions", "record Tag [T]\n  name: String\ndef f []\n  Tag\n    :name \"t\"\n",
       {"main.tvn:4:3 S0003 Tag cannot infer all generic type arguments from its fields"}},
      {"a parameter met by unknown values", kBox + "def f [u]\n  Box\n    :a u\n    :b u\n", {}},
  };
  expectChecks(cases);
}

// Unlike a constructor, with may leave fields out, because the base supplies them: changing only x
// of a Point brings no report about y.
TEST(Records, WithAndDict) {
  // A bad field line hides the result check: the same Int function reports its Dict result when
  // the lines are good, but only 4:5 when one is not a field. Values of one type give Dict[Int],
  // and an Int beside a String gives Dict[Any]. The misspelt alpah is one transposition from alpha
  // and earns a suggestion, while a is 4 edits from alpha and 3 from beta, too far for either.
  const CheckCase cases[] = {
      {"with on a record", kPoint + "def f [p: Point]\n  with p\n    :x \"a\"\n", {"main.tvn:6:8 S0003 x must be Int, got String"}},
      {"with of an unknown field", kPoint + "def f [p: Point]\n  with p\n    :z 1\n", {"main.tvn:6:5 S0005 unknown Point field z"}},
      {"with lines begin with keywords", kPoint + "def f [p: Point]\n  with p\n    z 1\n",
       {"main.tvn:6:5 S0005 with fields begin with :name"}},
      {"with on a Dict checks its values", "def f [d: Dict] -> Int\n  with d\n    :any 1\n",
       {"main.tvn:2:3 S0003 f must return Int, but its body returns Dict"}},
      {"with on a Dict over a line that is no field", "def f [d: Dict] -> Int\n  with d\n    :any 1\n    odd line here\n",
       {"main.tvn:4:5 S0005 with fields begin with :name"}},
      {"with on a Dict of a field twice", "def f [d: Dict]\n  with d\n    :a 1\n    :a 2\n",
       {"main.tvn:4:5 S0005 duplicate Dict field a"}},
      {"with on a Dict of a field of two values", "def f [d: Dict]\n  with d\n    :a 1 2\n",
       {"main.tvn:3:5 S0005 with field requires exactly one value"}},
      {"a dict field of two values", "def f []\n  dict\n    :a 1 2\n",
       {"main.tvn:3:5 S0005 dict field requires exactly one value"}},
      {"a dict field twice", "def f []\n  dict\n    :a 1\n    :a 2\n", {"main.tvn:4:5 S0005 duplicate dict field a"}},
      {"a dict line that is no field", "def f []\n  dict\n    a 1\n", {"main.tvn:3:5 S0005 dict fields begin with :name"}},
      {"with on a Dict reports a bad value", "def f [d: Dict]\n  with d\n    :any (nowhere)\n",
       {"main.tvn:3:11 S0001 unknown name nowhere"}},
      {"with without a base", "def f []\n  with\n", {}},
      {"dict of Ints", "def f [] -> Int\n  dict\n    :a 1\n    :b 2\n",
       {"main.tvn:2:3 S0003 f must return Int, but its body returns Dict[Int]"}},
      {"dict with a String among Ints", "def f [] -> Int\n  dict\n    :a 1\n    :b \"s\"\n",
       {"main.tvn:2:3 S0003 f must return Int, but its body returns Dict[Any]"}},
      {"known dict fields", "def f [] -> Int\n  let d\n    dict\n      :alpha 1\n      :beta 2\n  d.alpah\n",
       {"main.tvn:6:3 S0001 unknown field alpah; did you mean alpha?"}},
      {"no field within the limit", "def f []\n  let d\n    dict\n      :alpha 1\n      :beta 2\n  d.a\n",
       {"main.tvn:6:3 S0001 unknown field a"}},
      {"record members", kPoint + "def f [p: Point] -> String\n  p.x\n",
       {"main.tvn:5:3 S0003 f must return String, but its body returns Int"}},
      {"unknown record member", kPoint + "def f [p: Point]\n  p.usr.name\n", {"main.tvn:5:3 S0001 unknown field usr"}},
      {"members of unknown values", "def f [x]\n  x.y.z\n", {}},
  };
  expectChecks(cases);
}

// In p.yy.name the path starts at column 3 and yy fills columns 5 and 6, so the span ends at 7,
// one past the member. The fix must replace yy alone: a span over the whole path would delete p
// and name as well.
TEST(Records, MemberFixSpansCoverTheMember) {
  auto d = checkTexts({{"main.tvn", kPoint + "def f [p: Point]\n  p.yy.name\n"}});
  // The size is asserted, not just expected, because the lines below index the list and would read
  // past its end if it were empty.
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].message, "unknown field yy; did you mean y?");
  ASSERT_EQ(d[0].fixes.size(), 1u);
  EXPECT_EQ(d[0].fixes[0].span.start.column, 5);
  EXPECT_EQ(d[0].fixes[0].span.end.column, 7);
}

}  // namespace
}  // namespace tavrine::check::testing
