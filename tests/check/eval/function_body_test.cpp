// The walk inside declared functions, where a body's names are resolved
// once and its locals live in a frame: closures that outlive the frame,
// shadowing, a name that is a local in one body and the module's in
// another, the forms handed back to the walk over an environment, and the
// bounds counted exactly as at the top.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "eval_cases.h"
#include "check/eval/walk_plan.h"
#include "check/session/check_files.h"

namespace tavrine::check::testing {

using namespace tavrine::phase0;

namespace {

TEST(FunctionBodies, NamesAndScopes) {
  const std::string shape = "variant Shape\n  Circle radius: Int\n  Dot\n";
  const EvalCase cases[] = {
      {"closure keeps a parameter and a let after the call ended",
       "def make [x]\n  let y [x]\n  fn [z]\n    [x y z]\nlet f (make 1)\nf 5", "[1 [1] 5]"},
      {"closures of two calls keep their own locals",
       "def make [x]\n  fn []\n    x\nlet a (make 1)\nlet b (make 2)\n[(call a) (call b) (call a)]", "[1 2 1]"},
      {"let shadows a parameter, a scoped let shadows it for its body only",
       "def f [x]\n  let x [x x]\n  let g\n    let x 3\n      x\n  [x g]\nf 1", "[[1 1] 3]"},
      {"a match payload shadows a parameter in its case only",
       shape + "def f [r s]\n  let m\n    match s\n      Circle r\n        r\n      Dot\n        r\n  [m r]\n"
       "[(f 7 (Circle 2)) (f 7 Dot)]",
       "[[2 7] [7 7]]"},
      {"a name local in one body is the module's in another",
       "def v []\n  1\ndef a []\n  (v)\ndef b [v]\n  v\n[(a) (b 2) (a)]", "[1 2 1]"},
      {"a parameter named like a builtin is called as the local",
       "def run [first]\n  first [4 5]\nlet twice\n  fn [x]\n    [x x]\nrun twice", "[[4 5] [4 5]]"},
      {"a builtin name is the builtin in the next call", "def run [first]\n  first\ndef head [v]\n  first v\n"
       "[(run 3) (head [8 9])]", "[3 8]"},
      {"repeated parameter: the last one", "def f [a a]\n  a\nf 1 2", "2"},
      {"vector parameter", "def f [[a b] c]\n  [b a c]\nf [1 2] 3", "[2 1 3]"},
      {"vector parameter of the wrong length", "def f [[a b]]\n  a\nf [1]", "S0003 1:8 vector pattern expects 2 values"},
      {"a later let is unknown before it", "def f []\n  let a later\n  let later 1\n  a\n(f)",
       "S0001 2:9 unknown name later"},
      {"a local of the caller is unknown in the callee", "def g []\n  x\ndef f [x]\n  (g)\nf 1",
       "S0001 2:3 unknown name x"},
      {"dotted path through a local", "def f [d]\n  d.a.b\nf\n  dict\n    :a\n      dict\n        :b 7", "7"},
      {"group of a local function calls it", "def f [g]\n  (g)\nf\n  fn []\n    3", "3"},
      {"one call site, declared functions by turns",
       "def inc [x]\n  + x 10\ndef dbl [x]\n  * x 2\ndef via [g h n]\n  match (Ok n)\n    Ok v\n"
       "      if (= v 0)\n        []\n        [(g v) (via h g (- v 1))]\n    Error e\n      e\nvia inc dbl 3",
       "[13 [4 [11 []]]]"},
  };
  for (const EvalCase& c : cases) expectEvaluates(c);
}

TEST(FunctionBodies, FormsHandedToTheWalkSeeTheLocals) {
  const EvalCase cases[] = {
      {"interpolation", "def f [n]\n  let m [n]\n  \"{n} and {m}\"\nf 2", "\"2 and [2]\""},
      {"dict of locals", "def f [a]\n  let b [a]\n  dict\n    :a a\n    :b b\nf 1", "{:a 1 :b [1]}"},
      {"pipe through a local closure", "def f [g x]\n  pipe x\n    g\nlet g\n  fn [v]\n    [v v]\nf g 3", "[3 3]"},
      {"record with a local",
       "record P\n  x: Int\ndef f [v]\n  let q\n    P\n      :x v\n  with q\n    :x v\nf 4", "P{:x 4}"},
      {"record field of the wrong type", "record P\n  x: Int\ndef f [v]\n  P\n    :x v\nf true",
       "S0003 5:8 x must be Int, got Bool"},
      {"await outside an async body", "def f [t]\n  await t\nf 1",
       "S0003 2:3 await may only be used inside an async function"},
  };
  for (const EvalCase& c : cases) expectEvaluates(c);
}

TEST(FunctionBodies, FailuresKeepTheirSpans) {
  const std::string shape = "variant Shape\n  Circle radius: Int\n  Dot\n";
  const EvalCase cases[] = {
      {"if condition not Bool", "def f [c]\n  if c\n    1\n    2\nf 1", "S0003 2:6 if condition must be Bool"},
      {"and second operand not Bool", "def f [a b]\n  and a b\nf true 5", "S0003 2:9 and expects two Bool values"},
      {"? of an Error returns it", "def f [r]\n  ? r\n  1\nf (Error 2)", "Error(2)"},
      {"? of a non-Result", "def f [r]\n  ? r\n  1\nf 2", "S0003 2:3 ? expects a Result value"},
      {"typed let refuses a value", "def f [v]\n  let n: Int v\n  n\nf \"s\"", "S0003 2:14 let n must be Int, got String"},
      {"scoped let without a body", "def f [v]\n  [(let n v)]\nf 1", "S0007 2:4 let requires a body"},
      {"a flat let last", "def f [v]\n  1\n  let n v\nf 1", "S0007 3:3 let binding must be followed by an expression"},
      {"match on a non-variant", shape + "def f [s]\n  match s\n    Dot\n      0\n    Circle r\n      r\nf 3",
       "S0003 5:9 match expects a variant value"},
      {"match missing a case, then a good one",
       shape + "def f [s]\n  match s\n    Dot\n      0\n[(f Dot)]", "S0007 5:3 match is missing case Circle"},
      {"calling an Int", "def f [g]\n  g 1\nf 2", "S0003 2:3 expected a function"},
      {"unknown function", "def f []\n  nowhere 1\n(f)", "S0001 2:3 unknown function main.tvn::nowhere"},
      {"builtin failure at its call", "def f [a]\n  + a \"s\"\nf 1", "S0003 2:3 + expects two Number values"},
      {"Int overflow on the fast road", "def f [a]\n  + a 1\nf 9223372036854775807", "S0003 2:3 Int arithmetic overflow"},
      {"Int overflow in an operand", "def f [a]\n  [(* a 2)]\nf 9223372036854775807",
       "S0003 2:4 Int arithmetic overflow"},
      {"an operand that is no Int", "def f [a]\n  [(- a 1) 0]\nf 1.5", "[float:0.500000 0]"},
      {"an operand that is no Number", "def f [a]\n  [(< 1 a)]\nf \"s\"", "S0003 2:4 < expects two Number values"},
      {"if condition from a group not Bool", "def f [c]\n  if (+ c 1)\n    1\n    2\nf 1",
       "S0003 2:6 if condition must be Bool"},
      {"match on a group that is no variant",
       shape + "def f [s]\n  match (+ s 1)\n    Dot\n      0\n    Circle r\n      r\nf 3",
       "S0003 5:9 match expects a variant value"},
      {"a local naming a record type, alone: the record built as at the top",
       "record P\n  x: Int\ndef f [t]\n  match (Ok 1)\n    Ok v\n      t\n    Error e\n      e\nf P",
       "S0005 6:7 missing main.tvn::P field x"},
  };
  for (const EvalCase& c : cases) expectEvaluates(c);
}

// The depth and step counts of a body are those of the walk at the top:
// the same program gives the same count and stops at the same call.
TEST(FunctionBodies, BoundsCountAsTheWalkDoes) {
  EvalFixture counted("variant Shape\n  Circle radius: Int\n  Dot\n"
                      "def f [s n]\n  let a [n]\n  match s\n    Circle r\n      if (and true (< r n))\n        a\n"
                      "        let b 1\n          [b]\n    Dot\n      ? (Ok a)\nf (Circle 1) 2");
  ASSERT_EQ(outcome(counted.run()), "[2]");
  EXPECT_EQ(counted.session.evalBudget.steps, 11);

  EvalFixture deep("variant Go\n  More\ndef down [n]\n  let m n\n  match m\n    More\n      [(down m)]\ndown More");
#ifdef __SANITIZE_ADDRESS__
  // The address sanitizer's frames are several times larger: the bound on
  // the stack's bytes is met before the one on nested calls.
  EXPECT_EQ(outcome(deep.run()), "S0006 7:8 evaluation exceeded 134217728 bytes of stack");
#else
  EXPECT_EQ(outcome(deep.run()), "S0006 7:8 evaluation exceeded 4096 nested calls");
#endif
  EXPECT_EQ(deep.session.evalBudget.depth, 0);
}

}  // namespace
}  // namespace tavrine::check::testing

namespace tavrine::check::testing {
namespace {

// A `match` in a body remembers which case each case record selected: the
// same body given values of other types, or generic instances, must check
// and select as on its first call.
TEST(FunctionBodies, MatchOnValuesOfChangingTypes) {
  const std::string types = "variant Shape\n  Circle radius: Int\n  Dot\nvariant Box [T]\n  Full value: T\n  Empty\n"
                            "def size [r]\n  match r\n    Ok v\n      [v]\n    Error e\n      e\n"
                            "def open [b]\n  match b\n    Full v\n      v\n    Empty\n      0\n";
  const EvalCase cases[] = {
      {"cases by turns", types + "[(size (Ok 1)) (size (Error 2)) (size (Ok 3)) (size (Error 4))]", "[[1] 2 [3] 4]"},
      {"another type after many of the right one", types + "[(size (Ok 1)) (size (Ok 2)) (size (Circle 3))]",
       "S0007 9:5 unknown main.tvn::Shape case Ok"},
      {"generic instances of one type by turns",
       types + "[(open (Full 1)) (open (Full \"a\")) (open Empty) (open (Full 2)) (open (Full [3]))]",
       "[1 \"a\" 0 2 [3]]"},
  };
  for (const EvalCase& c : cases) expectEvaluates(c);
}

}  // namespace
}  // namespace tavrine::check::testing

namespace tavrine::check::testing {
namespace {

// A walked body calling, from one call site again and again, a function of
// another module: each call runs in the callee's own module, where its
// private names are.
TEST(FunctionBodies, CallsIntoAnotherModuleSeeThatModule) {
  const std::map<std::string, std::string> files = {
      {"main.tvn",
       "use \"b\"\n  get\n"
       "def loop [n: Int] -> Int\n  match (Ok n)\n    Ok v\n      if (= v 0)\n        0\n"
       "        + (get v) (loop (- v 1))\n    Error e\n      e\n"
       "const answer (loop 3)\nconst checked\n  if (= answer 27)\n    answer\n    int \"wrong answer\"\n"},
      {"b.tvn", "def secret []\n  7\ndef get [x]\n  + x (secret)\n"},
  };
  std::vector<Diagnostic> diagnostics = CheckFiles("main.tvn", files, false, {});
  EXPECT_TRUE(diagnostics.empty()) << diagnostics.front().Error();
}

}  // namespace
}  // namespace tavrine::check::testing

namespace tavrine::check::testing {
namespace {

// A recursive body remembers how it calls itself; its plan must still be
// freed with the session.
TEST(FunctionBodies, PlansEndWithTheirSession) {
  std::weak_ptr<eval::WalkPlan> plan;
  {
    EvalFixture f("variant Go\n  More\n  Stop\ndef down [n]\n  match n\n    More\n      down Stop\n    Stop\n"
                  "      1\ndown More");
    ASSERT_EQ(outcome(f.run()), "1");
    plan = f.session.functions.at(qualified("down")).walkPlan;
    ASSERT_FALSE(plan.expired());
  }
  EXPECT_TRUE(plan.expired());
}

}  // namespace
}  // namespace tavrine::check::testing

namespace tavrine::check::testing {
namespace {

// A check of one file: "ok", or its first diagnostic as
// "CODE line:column message".
std::string checkOutcome(const std::string& program) {
  const std::map<std::string, std::string> files = {{"main.tvn", program}};
  std::vector<Diagnostic> diagnostics = CheckFiles("main.tvn", files, false, {});
  if (diagnostics.empty()) return "ok";
  const Diagnostic& d = diagnostics.front();
  return d.code + " " + std::to_string(d.primary.start.line) + ":" + std::to_string(d.primary.start.column) + " " +
         d.message;
}

// A call made from `go`, a walked body: `go v 1` makes it (`here`), then
// again, by the road remembered, in `go v 0`.
struct CallCase {
  const char* name;
  std::string call;
  std::string v;
  std::string want;  // the value of `go v 1`, or the start of the diagnostic
};

// Checks `decls` with `go` making each case's call; a wanted value is
// compared in the program itself, so the check passes only when it holds.
void expectCallsFromGo(const std::string& decls, std::span<const CallCase> cases) {
  for (const CallCase& c : cases) {
    std::string program = decls + "def go [v k]\n  match (Ok k)\n    Ok j\n      let here\n        " + c.call +
                          "\n      if (= j 0)\n        [here]\n        [here (go v (- j 1))]\n    Error e\n"
                          "      e\nconst answer (go " + c.v + " 1)\n";
    if (!c.want.starts_with("S0"))
      program += "const checked\n  if (= answer " + c.want + ")\n    answer\n    int \"wrong answer\"\n";
    const std::string got = checkOutcome(program);
    if (c.want.starts_with("S0")) {
      EXPECT_TRUE(got.starts_with(c.want)) << c.name << ": " << got;
    } else {
      EXPECT_EQ(got, "ok") << c.name;
    }
  }
}

// A walked body calling another walked body of its module, from a call
// site it went through before while the body still runs, takes the
// callee's frame before the arguments and evaluates them into it. The
// calls that must not go that way (a parameter that is a pattern),
// arguments that call the same callee again, and the callee's own checks
// failing on that road give what the dispatcher's road gives.
TEST(FunctionBodies, CallsBetweenWalkedBodies) {
  // Each function but `pick` holds a `match`, so none of them is compiled.
  const std::string decls =
      "def inc [n]\n  match (Ok n)\n    Ok v\n      + v 1\n    Error e\n      e\n"
      "def add [a b]\n  match (Ok a)\n    Ok v\n      + v b\n    Error e\n      e\n"
      "def pair [[a b] c]\n  match (Ok a)\n    Ok v\n      [b v c]\n    Error e\n      e\n"
      "def typed [n: Int] -> Int\n  match (Ok n)\n    Ok v\n      v\n    Error e\n      e\n"
      "def same [n] -> Int\n  match (Ok n)\n    Ok v\n      v\n    Error e\n      e\n"
      "def back [r]\n  match (Ok r)\n    Ok v\n      ? v\n      1\n    Error e\n      e\n"
      "def pick [j first second]\n  if (= j 0)\n    second\n    first\n";
  // `go v 1` makes the call (`here`), then again, by the road remembered,
  // in `go v 0`, where `pick` gives its second choice.
  const CallCase cases[] = {
      {"arguments that call the same callee", "add (inc v) (add v (inc (inc v)))", "1", "[6 [6]]"},
      {"a parameter that is a pattern", "pair (pick j [v 7] [7 v]) v", "2", "[[7 2 2] [[2 7 2]]]"},
      {"a pattern refusing its argument", "pair (pick j [v 7] v) v", "2", "S0003 13:11 vector pattern expects 2 values"},
      {"an argument of the wrong type", "typed (pick j v [v])", "1", "S0003 46:9 argument 1 to typed must be Int, got Vector[Int]"},
      {"a result of the wrong type", "same (pick j v [v])", "1", "S0003 26:3 same must return Int"},
      {"a ? exit caught by the callee", "back (pick j (Ok v) (Error v))", "3", "[1 [(Error 3)]]"},
  };
  expectCallsFromGo(decls, cases);
}

// A walked body calling a compiled one whose checks its bytecode decided
// tests the arguments and the result by their markers; a value that fails
// that test, and a callee whose checks are no scalar names, get the full
// check and its message, as on the dispatcher's road. Each call is made
// twice from one call site, so the second goes the remembered road.
TEST(FunctionBodies, CallsFromTheWalkIntoCompiledBodies) {
  // No body but `go`'s holds a `match`: all the others are compiled.
  const std::string decls =
      "def typed [n: Int] -> Int\n  + n 1\n"
      "def same [n] -> Int\n  n\n"
      "def real [x: Float]\n  x\n"
      "def kept [r: Result]\n  r\n"
      "def any [n: Any] -> Any\n  n\n"
      "def pick [j first second]\n  if (= j 0)\n    second\n    first\n";
  const CallCase cases[] = {
      {"Int arguments and result", "typed (pick j v v)", "1", "[2 [2]]"},
      {"an argument of the wrong type", "typed (pick j v [v])", "1",
       "S0003 19:9 argument 1 to typed must be Int, got Vector[Int]"},
      {"a result of the wrong type", "same (pick j v [v])", "1", "S0003 4:3 same must return Int, but its body returns Vector[Int]"},
      {"a Float argument", "real (pick j v 2.5)", "1.5", "[1.5 [2.5]]"},
      {"a Float parameter given an Int", "real (pick j v 2)", "1.5", "S0003 19:9 argument 1 to real must be Float, got Int"},
      {"a Result parameter", "kept (pick j (Ok v) (Error v))", "3", "[(Ok 3) [(Error 3)]]"},
      {"a Result parameter given an Int", "kept (pick j (Ok v) v)", "3", "S0003 19:9 argument 1 to kept must be Result"},
      {"Any in and out", "any (pick j v [v])", "5", "[5 [[5]]]"},
  };
  expectCallsFromGo(decls, cases);
}

}  // namespace
}  // namespace tavrine::check::testing
