// The walk over forms and terms, bindings, closures, records and calls:
// each case a small program whose last lines give the value or the
// diagnostic (code, line:column, message). These cases use no builtin, so
// they show the walk alone.
#include <gtest/gtest.h>

#include "eval_cases.h"

namespace tavrine::check::testing {
namespace {

// How a name is written decides whether it is called. A lone f gives the function, while (f) and
// call f run it; (x) on an Int simply gives the Int, but call x refuses it. Form words win over
// bindings, so a local named if does not hide the form.
TEST(Walk, TermsAndHeadWords) {
  // The Int range is checked with the sign included: -9223372036854775808 is accepted, though the
  // same digits without the minus are one above the maximum. Order shows in the spans: "nowhere
  // missing" fails at column 9, on the argument, before the unknown head is looked at, while
  // "nowhere 1" gets past its argument and fails at column 1.
  const EvalCase cases[] = {
      {"int literal", "42", "42"},
      {"smallest int", "-9223372036854775808", "-9223372036854775808"},
      {"int out of range", "9223372036854775808", "S0003 1:1 Int literal is out of range"},
      {"vector of literals", "[1 true nil \"s\"]", "[1 true nil \"s\"]"},
      {"keyword is no value", "[:k]", "S0007 1:2 term is not a runtime value"},
      {"unknown name", "missing", "S0001 1:1 unknown name missing"},
      {"dotted path through a dict", "let d\n  dict\n    :a\n      dict\n        :b 7\nd.a.b", "7"},
      {"dotted path missing its last part", "let d\n  dict\n    :a 1\nd.b", "S0001 4:1 unknown name d.b"},
      {"lone name of a function is its value", "def f []\n  1\nf", "<function>"},
      {"group of a function name calls it", "def f []\n  1\n(f)", "1"},
      {"call of a function name", "def f []\n  1\ncall f", "1"},
      {"group of a name bound to an Int", "let x 3\n(x)", "3"},
      {"call of an Int", "let x 3\ncall x", "S0003 2:6 call expects a function"},
      {"call with arguments", "def f []\n  1\ncall f 2", "S0002 3:1 call expects exactly one function and supplies it no arguments"},
      {"a local named if is still if", "let if 3\nif true\n  1", "S0002 2:1 if expects a condition and two branches, each one form (put lets before the if, or in a function)"},
      {"if inline condition, two branches", "if false\n  1\n  2", "2"},
      // On one line as the compiler reads it (the standard modules write it so).
      {"if all inline", "if true 1 2", "1"},
      {"if inline, else false", "if false 1 (+ 1 1)", "2"},
      {"if condition and then inline, else below", "if false 1\n  2", "2"},
      {"if inline without else", "if true 1", "S0002 1:1 if expects a condition and two branches, each one form (put lets before the if, or in a function)"},
      {"if three children", "if\n  true\n  1\n  2", "1"},
      {"empty block is refused at the zero span", "fn [] ", "S0007 1:1 fn requires a parameter vector and body"},
      {"expected an expression", "1 2", "S0007 1:1 expected an expression"},
      {"arguments before the head", "nowhere missing", "S0001 1:9 unknown name missing"},
      {"unknown function in the entry module", "nowhere 1", "S0001 1:1 unknown function main.tvn::nowhere"},
      {"if condition not Bool", "if 1\n  1\n  2", "S0003 1:4 if condition must be Bool"},
  };
  for (const EvalCase& c : cases) expectEvaluates(c);
}

// The name missing is unbound, so the short-circuit rows would fail with S0001 if the second
// operand were evaluated. When it is evaluated it must be a Bool as well: "and true 5" is an
// error, not 5.
TEST(Walk, AndOrTestBothOperands) {
  // A wrong type is reported at the operand itself, column 5 for the first and column 10 for the
  // second in "and true 5". A wrong operand count has no single culprit and is reported at the
  // form.
  const EvalCase cases[] = {
      {"and short-circuits a failing second operand", "and false missing", "false"},
      {"or short-circuits a failing second operand", "or true missing", "true"},
      {"and of two Bools", "and true false", "false"},
      {"or in a block", "or\n  false\n  true", "true"},
      {"first operand not Bool", "and 1 true", "S0003 1:5 and expects two Bool values"},
      {"second operand not Bool", "and true 5", "S0003 1:10 and expects two Bool values"},
      {"or second operand not Bool", "or false \"s\"", "S0003 1:10 or expects two Bool values"},
      {"wrong operand count", "and true", "S0002 1:1 and expects two Bool values"},
  };
  for (const EvalCase& c : cases) expectEvaluates(c);
}

// A flat let binds for the forms that follow it in its block, and a scoped let for its own
// indented body. With no inline value the first child is the value: a single child leaves the let
// flat, and further children form the body, whose last form is the result. A flat let that ends
// its block is refused, since the block would have no value.
TEST(Walk, LetAndPatterns) {
  // Patterns bind by position and may nest: [a [b c]] over [1 [2 3]] gives a 1, b 2 and c 3, so [c
  // b a] reads [3 2 1]. A wrong length and a value that is no Vector share one message at the
  // pattern, column 5. Inside an if branch or a let body a let is read as scoped, so it needs a
  // body of its own there.
  const EvalCase cases[] = {
      {"flat let then the name", "let x 1\nx", "1"},
      {"flat let with an indented value", "let x\n  [1 2]\nx", "[1 2]"},
      {"vector pattern", "let [a [b c]] [1 [2 3]]\n[c b a]", "[3 2 1]"},
      {"vector pattern of the wrong length", "let [a b] [1 2 3]\na", "S0003 1:5 vector pattern expects 2 values"},
      {"vector pattern over a non-Vector", "let [a b] 3\na", "S0003 1:5 vector pattern expects 2 values"},
      {"typed let that fits", "let n: Int 3\nn", "3"},
      {"scoped let with inline value", "let x 1\n  [x x]", "[1 1]"},
      {"scoped let value is the first child", "let x\n  1\n  [x]\n  [x x]", "[1 1]"},
      {"scoped let without a body", "(let x 1)", "S0007 1:1 let requires a body"},
      {"flat let shape as an if branch", "if true\n  let x\n    1\n  2", "S0007 2:3 let requires a value and body"},
      {"dotted pattern", "let a.b 1\n  a", "S0007 1:1 let requires a name or vector pattern"},
      {"a flat let in a let body is scoped", "let x 1\n  let y 2\n  y", "S0007 2:3 let requires a body"},
      {"bindings stay inside their scope", "let x 1\n  x\nx", "S0001 3:1 unknown name x"},
      {"flat let last in its block", "let x 1", "S0007 1:1 let binding must be followed by an expression"},
  };
  for (const EvalCase& c : cases) expectEvaluates(c);
}

// The case list is checked as a whole, not just up to the selected case. In the duplicate and
// missing-binding rows the first case, Dot, already matches, yet the later fault is still
// reported. An unknown case is reported ahead of missing ones: the Oval row also lacks Circle and
// Square.
TEST(Walk, Match) {
  const std::string decl = "variant Shape\n  Circle radius: Int\n  Square side: Int\n  Dot\n";
  const EvalCase cases[] = {
      {"selects by case and binds the payload",
       decl + "match (Square 4)\n  Circle r\n    [r]\n  Square s\n    [s s]\n  Dot\n    []", "[4 4]"},
      {"payload bound to a vector pattern",
       "variant Pair\n  Both value: Vector\nmatch (Both [1 2])\n  Both [a b]\n    [b a]", "[2 1]"},
      {"case body begins with a flat let",
       decl + "match Dot\n  Circle r\n    r\n  Square s\n    s\n  Dot\n    let z 0\n    z", "0"},
      {"missing case", decl + "match Dot\n  Circle r\n    r\n  Dot\n    0", "S0007 5:1 match is missing case Square"},
      {"duplicate after the selected case",
       decl + "match Dot\n  Dot\n    0\n  Dot\n    1\n  Circle r\n    r\n  Square s\n    s",
       "S0007 8:3 duplicate match case Dot"},
      {"payload on a case without one",
       decl + "match Dot\n  Dot d\n    0\n  Circle r\n    r\n  Square s\n    s", "S0007 6:3 Dot has no payload"},
      {"payload case without a binding",
       decl + "match Dot\n  Dot\n    0\n  Circle\n    1\n  Square s\n    s", "S0007 8:3 Circle requires a payload binding"},
      {"unknown case",
       decl + "match Dot\n  Dot\n    0\n  Oval r\n    1", "S0007 8:3 unknown main.tvn::Shape case Oval"},
      {"not a variant", "match 3\n  Dot\n    0", "S0003 1:7 match expects a variant value"},
      {"no cases", "match 3", "S0007 1:1 match requires a variant value and cases"},
      {"bad case shape", decl + "match Dot\n  Dot 1 2\n    0", "S0007 6:3 match cases use Case binding followed by a body"},
      {"the bare case name is stored", decl + "match (Circle 2)\n  Circle r\n    r\n  Square s\n    s\n  Dot\n    0", "2"},
  };
  for (const EvalCase& c : cases) expectEvaluates(c);
}

// A closure keeps the bindings that existed when it was made. Called after its let has ended, f 2
// still finds x and gives [1 2], but a name bound later is unknown inside it, even though it is
// bound by the time of the call. Its arity error is placed at the body, 3:5, not at the call.
TEST(Walk, ClosuresPipesAndDicts) {
  // pipe puts the running value before the written arguments, so 2 piped into "pair 3" calls pair
  // with 2 and 3. Its first value is evaluated before the steps are counted: "pipe missing"
  // reports the name, "pipe 2" the absent step. A dict refuses a repeated key before evaluating
  // its value, so ":a missing" gives S0005 rather than S0001.
  const EvalCase cases[] = {
      {"closure sees its scope after it ended", "let f\n  let x 1\n    fn [y]\n      [x y]\nf 2", "[1 2]"},
      {"a later binding is not captured", "let f\n  fn []\n    later\nlet later 1\ncall f", "S0001 3:5 unknown name later"},
      {"closure arity at its body", "let f\n  fn [a]\n    a\nf 1 2", "S0002 3:5 fn expects 1 arguments, got 2"},
      {"async fn without body", "async fn []", "S0007 1:1 fn requires a parameter vector and body"},
      {"async closure call makes a task", "let f\n  async fn [a]\n    a\nf 1", "<task>"},
      {"pipe passes the value first", "def pair [a b]\n  [a b]\npipe 2\n  pair 3", "[2 3]"},
      {"pipe without steps", "pipe missing", "S0001 1:6 unknown name missing"},
      {"pipe with no steps after its value", "pipe 2", "S0007 1:1 pipe requires at least one step"},
      {"dict", "dict\n  :b 2\n  :a\n    [1]", "{:a [1] :b 2}"},
      {"empty dict", "dict", "{}"},
      {"duplicate dict field before its value", "dict\n  :a 1\n  :a missing", "S0005 3:3 duplicate dict field a"},
      {"dict entry with two values", "dict\n  :a 1\n    2", "S0005 2:3 field requires one value"},
      {"dict entry not a keyword", "dict\n  a 1", "S0005 2:3 dict fields begin with :name"},
      {"repeated parameter", "fn [a a]\n  a", "S0007 1:7 fn parameters must be distinct names"},
      {"number parameter", "fn [a 1]\n  a", "S0007 1:7 fn parameters must be distinct names"},
      {"async without fn", "async 1", "S0007 1:1 async expression must be followed by fn [parameters]"},
      {"pipe step not a call", "pipe 2\n  \"s\"", "S0007 2:3 pipe steps must be function calls"},
      {"dict with inline terms", "dict :a 1", "S0002 1:1 dict fields must be indented keyword entries"},
  };
  for (const EvalCase& c : cases) expectEvaluates(c);
}

// Construction and with treat entries differently. Construction refuses a repeated field, while
// with applies entries in turn, so x 5 then x 6 leaves 6. With may add a new key to a dict but not
// to a record, whose fields are fixed by its declaration. Unknown fields are refused before their
// value is evaluated, as the unbound name missing shows.
TEST(Walk, RecordsAndWith) {
  const std::string point = "record Point\n  x: Int\n  y: Int\n";
  // T appears in the value field, so ":value 3" settles it and the instance is named Box<Int>. The
  // Tag row has a parameter that no field mentions, which leaves nothing to infer it from.
  const std::string box = "record Box [T]\n  value: T\n  label: String\n";
  const EvalCase cases[] = {
      {"construct", point + "Point\n  :y 2\n  :x 1", "Point{:x 1 :y 2}"},
      {"missing field", point + "Point\n  :y 2", "S0005 4:1 missing main.tvn::Point field x"},
      {"unknown field before its value", point + "Point\n  :z missing", "S0005 5:3 unknown main.tvn::Point field z"},
      {"duplicate field", point + "Point\n  :x 1\n  :x 2", "S0005 6:3 duplicate main.tvn::Point field x"},
      {"generic record names its instance", box + "Box\n  :value 3\n  :label \"n\"", "Box<Int>{:label \"n\" :value 3}"},
      {"generic record that cannot infer", "record Tag [T]\n  name: String\nTag\n  :name \"t\"",
       "S0003 3:1 Tag cannot infer all generic type arguments from its fields"},
      {"with replaces, the later entry wins", point + "let p\n  Point\n    :x 1\n    :y 2\nwith p\n  :x 5\n  :x 6",
       "Point{:x 6 :y 2}"},
      {"with unknown field at the keyword", point + "let p\n  Point\n    :x 1\n    :y 2\nwith p\n  :z 1",
       "S0005 9:3 unknown record field z"},
      {"with on a dict", "let d\n  dict\n    :a 1\nwith d\n  :a 2", "{:a 2}"},
      {"with on a dict adding a key", "let d\n  dict\n    :a 1\nwith d\n  :b 2", "{:a 1 :b 2}"},
      {"with on an Int", "with 3\n  :a 1", "S0003 1:6 with expects a record"},
      {"with of two records", "with 1 2", "S0002 1:1 with expects one record"},
      {"inline terms", point + "Point 1", "S0002 4:1 main.tvn::Point fields must be indented keyword entries"},
  };
  for (const EvalCase& c : cases) expectEvaluates(c);
}

// Where an arity error lands depends on the callee: a def reports it at its declaration, 1:1, and
// a payload constructor at the call, 4:1. A bare B is the constructor as a value; (B) calls it
// with no arguments.
TEST(Walk, DeclaredCalls) {
  // Type arguments are inferred from the arguments of the call alone. The body of make yields 1,
  // but that does not settle T, and L 1 settles T while U stays open, so both are refused.
  const EvalCase cases[] = {
      {"arity at the declaration", "def f [a]\n  a\nf 1 2", "S0002 1:1 main.tvn::f expects 1 arguments, got 2"},
      {"type parameter only in the result", "def make [T] [] -> T\n  1\n(make)",
       "S0003 3:1 make cannot infer all generic type arguments"},
      {"constructor arity", "variant V\n  A\n  B value: Int\nB", "<function>"},
      {"payload constructor with none", "variant V\n  A\n  B value: Int\n(B)", "S0002 4:1 main.tvn::B expects 1 arguments, got 0"},
      {"generic variant that cannot infer", "variant E [T U]\n  L value: T\n  R value: U\nL 1",
       "S0003 4:1 main.tvn::L cannot infer all generic type arguments"},
      {"generic variant instance", "variant O [T]\n  S value: T\n  N\nlet s (S 1)\nmatch s\n  S v\n    v\n  N\n    0", "1"},
      {"async call makes a task", "async def f [a: Int]\n  a\nf 1", "<task>"},
  };
  for (const EvalCase& c : cases) expectEvaluates(c);
}

// Each mismatch is reported as near the offending value as the form allows: a field or let at its
// value, a result at the body's expression, an argument at the call. In "  :x \"s\"" the value
// starts at column 6, hence 5:6.
TEST(Walk, TypeMismatchMessagesAtTheirSpans) {
  const std::string point = "record Point\n  x: Int\n  y: Int\n";
  const std::string box = "record Box [T]\n  value: T\n  label: String\n";
  // The first use of a type parameter fixes it: "same 1 true" makes T Int from the 1, so the
  // second argument is refused. A record keeps its inferred arguments, so with on a Box<Int> still
  // demands an Int for value. An async call checks its arguments before it makes a task, so a bad
  // call gives a diagnostic and no task.
  const EvalCase cases[] = {
      {"closure typed parameter", "let f\n  fn [a: Int]\n    a\nf \"s\"", "S0003 4:1 fn argument 1 must be Int, got String"},
      {"field of the wrong type at its value", point + "Point\n  :x \"s\"\n  :y 2", "S0003 5:6 x must be Int, got String"},
      {"with checks the field type", point + "let p\n  Point\n    :x 1\n    :y 2\nwith p\n  :y true",
       "S0003 9:6 y must be Int, got Bool"},
      {"argument type at the call", "def f [a: Int]\n  a\nf \"s\"", "S0003 3:1 argument 1 to f must be Int, got String"},
      {"result type checked when called", "def f [] -> Int\n  \"s\"\n(f)", "S0003 2:3 f must return Int, but its body returns String"},
      {"generic argument mismatch", "def same [T] [a: T b: T]\n  a\nsame 1 true",
       "S0003 3:1 argument 2 to same must be Int, got Bool"},
      {"payload type", "variant V\n  A\n  B value: Int\nB \"s\"", "S0003 4:1 argument 1 to B must be Int, got String"},
      {"async call checks its arguments first", "async def f [a: Int]\n  a\nf \"s\"",
       "S0003 3:1 argument 1 to f must be Int, got String"},
      {"with on a generic record checks its arguments",
       box + "let b\n  Box\n    :value 3\n    :label \"n\"\nwith b\n  :value \"s\"",
       "S0003 9:10 value must be Int, got String"},
      {"typed let at its value", "let n: Int \"x\"\nn", "S0003 1:12 let n must be Int, got String"},
      {"typed let with an indented value", "let n: Vector[Int]\n  [\"x\"]\nn",
       "S0003 2:3 let n must be Vector[Int], got Vector[String]"},
  };
  for (const EvalCase& c : cases) expectEvaluates(c);
}

// On Ok the form gives the payload; on Error it leaves the enclosing function with that Error as
// the result, so the 1 after it is not reached. This needs a function that may return a Result:
// closures and functions without a declared return type qualify, but one declared Int does not,
// and the top level has no function to leave.
TEST(Walk, QuestionMarkPropagation) {
  const EvalCase cases[] = {
      {"Ok gives its payload", "? (Ok 5)", "5"},
      {"not a Result", "? 3", "S0003 1:1 ? expects a Result value"},
      {"a child operand that is no Result", "?\n  3", "S0003 2:3 ? expects a Result value"},
      {"no operand", "?", "S0002 1:1 ? expects one Result expression"},
      {"an uncaught exit at the top ends at the ? form", "let x 1\n? (Error \"e\")",
       "S0003 2:1 ? requires the current function to return Result"},
      {"a closure returns the Error", "let f\n  fn []\n    ? (Error \"e\")\n    1\ncall f", "Error(\"e\")"},
      {"a function without a return type returns it", "def f []\n  ? (Error \"e\")\n  1\n(f)", "Error(\"e\")"},
      {"a function returning Result returns it", "def f [] -> Result\n  ? (Error \"e\")\n  Ok 1\n(f)",
       "Error(\"e\")"},
      {"a function returning Int refuses it at the call", "def f [] -> Int\n  ? (Error \"e\")\n  1\n[(f)]",
       "S0003 4:2 ? requires the current function to return Result"},
      {"the caller of a refusing function sees a plain diagnostic",
       "def f [] -> Int\n  ? (Error \"e\")\n  1\ndef g []\n  f\n  (f)\n(g)",
       "S0003 6:3 ? requires the current function to return Result"},
  };
  for (const EvalCase& c : cases) expectEvaluates(c);
}

TEST(Walk, RecursionEndsInOneDiagnosticAtTheDepthLimit) {
  // Walked (the match keeps it off the bytecode), unbounded, from a constant.
  EvalFixture f("variant Go\n  More\ndef down [n]\n  match n\n    More\n      down n\ndown More");
  EvalResult r = f.run();
  ASSERT_TRUE(r.diagnostic);
  EXPECT_EQ(r.diagnostic->code, "S0006");
  EXPECT_EQ(r.diagnostic->message, "evaluation exceeded 4096 nested calls");
  // The failure comes from thousands of calls deep, and each level must give its count back on the
  // way out. A leftover depth would shrink the room of the next evaluation in this session, and a
  // running flag left set would keep its step count from starting afresh.
  EXPECT_EQ(f.session.evalBudget.depth, 0);
  EXPECT_FALSE(f.session.evalBudget.running);
}

TEST(Walk, AFanOutEndsInOneDiagnosticAtTheStepLimit) {
  // Thirty levels of two calls each: a billion calls of bounded depth,
  // stopped by the step budget.
  std::string thirty = "Z";
  // Builds the argument from the inside out: Z, (S Z), (S (S Z)) and so on to thirty S.
  for (int i = 0; i < 30; ++i) thirty = "(S " + thirty + ")";
  // The Z case must yield true. With false, and would skip its second operand at each level and
  // about 31 calls would finish the job. With true both operands run, so the calls double per
  // level to 2^30 at the bottom, while no chain of fan calls is longer than 31. The depth limit
  // therefore cannot be what stops it.
  EvalFixture f("variant Nat\n  Z\n  S prev: Nat\ndef fan [n]\n  match n\n    Z\n      true\n    S p\n"
                "      and (fan p) (fan p)\nfan " + thirty);
  EvalResult r = f.run();
  ASSERT_TRUE(r.diagnostic);
  EXPECT_EQ(r.diagnostic->code, "S0006");
  EXPECT_EQ(r.diagnostic->message, "evaluation exceeded 10000000 steps");
  EXPECT_EQ(f.session.evalBudget.depth, 0);
}

TEST(Walk, TheStepBudgetIsPerTopLevelEvaluation) {
  EvalFixture f("def f []\n  1\n(f)");
  // With a single step left the program could not finish, so the result 1 shows that run starts
  // the count again when no evaluation is in progress.
  f.session.evalBudget.steps = kEvalStepLimit - 1;  // left over from an earlier evaluation
  EXPECT_EQ(outcome(f.run()), "1");
  // Inside a running evaluation the count goes on.
  f.session.evalBudget.running = true;
  f.session.evalBudget.steps = kEvalStepLimit;
  EXPECT_EQ(outcome(f.run()), "S0006 3:1 evaluation exceeded 10000000 steps");
}

}  // namespace
}  // namespace tavrine::check::testing
