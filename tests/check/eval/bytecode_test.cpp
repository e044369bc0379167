// The session bytecode: which functions compile and to what, the machine's
// limits, and a table of programs that run the same walked and compiled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../session_fixture.h"
#include "eval_cases.h"

namespace tavrine::check::testing {
namespace {

// The compiled body of `name` in a fixture whose functions were compiled.
const bytecodeFunction* compiled(EvalFixture& f, std::string_view name) {
  auto it = f.session.functions.find(qualified(name));
  return it == f.session.functions.end() ? nullptr : it->second.bytecode.get();
}

std::vector<bytecodeOp> ops(const bytecodeFunction& fn) {
  std::vector<bytecodeOp> out;
  for (const bytecodeInstruction& in : fn.instructions) out.push_back(in.op);
  return out;
}

TEST(BytecodeCompiler, FunctionsOutsideTheSubsetAreWalked) {
  struct Case {
    const char* name;
    std::string body;  // the body of `def f [n]`, indented by two
  };
  const Case refused[] = {
      {"match in an if branch", "  if true\n    match n\n      _\n        1\n    2"},
      {"fn in a let value", "  let g\n    fn [x]\n      x\n  1"},
      {"? in an argument", "  [(? n)]"},
      {"await", "  await n"},
      {"call", "  call n"},
      {"pipe", "  pipe n\n    str"},
      {"for", "  for x n\n    x"},
      {"when", "  when true\n    1"},
      {"views", "  views\n    1"},
      {"command", "  command\n    1"},
      {"terminal", "  terminal 1 1"},
      {"workspace", "  workspace"},
      {"a flat let last", "  let x 1"},
      {"a repeated dict key", "  dict\n    :a 1\n    :a 2"},
      {"a vector pattern let", "  let [a b] n\n    a"},
      {"indented call arguments", "  str\n    n"},
      {"an interpolated String", "  \"n is {n}\""},
      {"a record entry with two values", "  P\n    :x 1 2\n    :y 2"},
      {"a constructor leaving out a field", "  P\n    :x 1"},
      {"a constructor naming an unknown field", "  P\n    :x 1\n    :y 2\n    :z 3"},
  };
  for (const Case& c : refused) {
    EvalFixture f("record P\n  x: Int\n  y: Int\ndef f [n]\n" + c.body + "\n1");
    ASSERT_TRUE(f.readProblems.empty()) << c.name << ": " << f.readProblems.front().message;
    compileFunctions(f);
    EXPECT_EQ(compiled(f, "f"), nullptr) << c.name;
  }
  EvalFixture vectorParameter("def f [[a b]]\n  a\n1");
  compileFunctions(vectorParameter);
  EXPECT_EQ(compiled(vectorParameter, "f"), nullptr);
}

TEST(BytecodeCompiler, SlotsAndScopes) {
  EvalFixture f("def f [n]\n  let x 1\n  let x 2\n  let y 3\n    y\n  [x y]\n1");
  compileFunctions(f);
  const bytecodeFunction* fn = compiled(f, "f");
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn->localNames, (std::vector<std::string>{"n", "x", "x", "y"}));
  // [x y]: x reads the second slot of x; y left scope with its let body,
  // so it is a name of the run's environment.
  const auto& code = fn->instructions;
  ASSERT_GE(code.size(), 3u);
  const bytecodeInstruction& readX = code[code.size() - 3];
  EXPECT_EQ(readX.op, bytecodeOp::LoadLocal);
  EXPECT_EQ(readX.slot, 2);
  EXPECT_EQ(code[code.size() - 2].op, bytecodeOp::EvalTerm);
  EXPECT_EQ(code.back().op, bytecodeOp::MakeVector);
}

TEST(BytecodeCompiler, TailPositions) {
  using enum bytecodeOp;
  struct Case {
    const char* name;
    std::string body;
    std::vector<bytecodeOp> code;
  };
  const Case cases[] = {
      {"count-down", "  if (= n 0)\n    0\n    f (- n 1)",
       {LoadLocal, PushLiteral, Call, JumpIfFalse, PushLiteral, Jump, LoadLocal, PushLiteral, Call, TailCall}},
      {"an argument call is never a tail call", "  f (g n)", {LoadLocal, Call, TailCall}},
      {"a group of one name calls it, not as a tail call", "  (g)", {Call}},
      {"a lone name is its value", "  g", {EvalTerm}},
      // Both operands of and are tested, so the second is no tail call.
      {"and", "  and (g n) (g n)",
       {LoadLocal, Call, JumpIfFalse, LoadLocal, Call, JumpIfFalse, PushLiteral, Jump, PushLiteral}},
      {"or", "  or n n",
       {LoadLocal, JumpIfFalse, PushLiteral, Jump, LoadLocal, JumpIfFalse, PushLiteral, Jump, PushLiteral}},
      {"a local callee", "  let h g\n  h n", {EvalTerm, StoreLocal, LoadLocal, TailCallLocal}},
      {"a record", "  P\n    :x 1\n    :y n", {PushLiteral, LoadLocal, MakeRecord}},
      {"a dict and with", "  with\n    dict\n      :a 1\n    :a n", {}},
  };
  for (const Case& c : cases) {
    EvalFixture f("record P\n  x: Int\n  y: Int\ndef g [n]\n  n\ndef f [n]\n" + c.body + "\n1");
    compileFunctions(f);
    const bytecodeFunction* fn = compiled(f, "f");
    if (c.code.empty()) {
      EXPECT_EQ(fn, nullptr) << c.name;  // `with` takes one target term
      continue;
    }
    ASSERT_NE(fn, nullptr) << c.name;
    EXPECT_EQ(ops(*fn), c.code) << c.name;
  }
  EvalFixture record("record P\n  x: Int\n  y: Int\ndef f []\n  P\n    :x 1\n    :y 2\n1");
  compileFunctions(record);
  const bytecodeInstruction& make = compiled(record, "f")->instructions.back();
  EXPECT_EQ(make.name, qualified("P"));
  EXPECT_EQ(make.argc, 2);
  ASSERT_EQ(make.entries.size(), 2u);
  EXPECT_EQ(make.entries[0].name, "x");
  EXPECT_EQ(make.entries[1].name, "y");
}

const std::string kCountDown = "def count-down [n]\n  if (= n 0)\n    0\n    count-down (- n 1)\n";

// One program's outcome with its functions compiled.
std::string runCompiled(const std::string& source, EvalFixture** keep = nullptr) {
  static thread_local std::unique_ptr<EvalFixture> last;
  last = std::make_unique<EvalFixture>(source);
  EXPECT_TRUE(last->readProblems.empty()) << source;
  compileFunctions(*last);
  std::string out = outcome(last->run());
  if (keep) *keep = last.get();
  return out;
}

TEST(BytecodeMachine, InstructionLimit) {
  // 8 instructions per call above zero, 6 for the last: 8n + 6.
  EXPECT_EQ(runCompiled(kCountDown + "count-down 12499"), "0");
  EXPECT_EQ(runCompiled(kCountDown + "count-down 12500"), "S0006 2:3 VM instruction limit exceeded");
  // Two more before the chain: exactly 100,000 instructions still return;
  // two more again and the limit is met in count-down, the function
  // running then.
  EXPECT_EQ(runCompiled(kCountDown + "def start [n]\n  count-down n\nstart 12499"), "0");
  EXPECT_EQ(runCompiled(kCountDown + "def start [n]\n  let m n\n  count-down m\nstart 12499"),
            "S0006 2:3 VM instruction limit exceeded");
}

TEST(BytecodeMachine, RunDepth) {
  const std::string depth = "def depth [n]\n  if (= n 0)\n    0\n    + 1 (depth (- n 1))\n";
  EvalFixture* f = nullptr;
  EXPECT_EQ(runCompiled(depth + "depth 1023", &f), "1023");
  EXPECT_EQ(f->session.vmDepth, 0);
  EXPECT_EQ(runCompiled(depth + "depth 1024", &f), "S0006 2:3 VM call stack exceeded 1024 frames");
  EXPECT_EQ(f->session.vmDepth, 0);
  // Runs nested through walked functions count too: the count is the
  // session's.
  const std::string alternating =
      "def walked [n]\n  let unused\n    fn [x]\n      x\n  if (= n 0)\n    0\n    + 1 (compiled (- n 1))\n"
      "def compiled [n]\n  if (= n 0)\n    0\n    + 1 (walked (- n 1))\n";
  EXPECT_EQ(runCompiled(alternating + "walked 2048"), "2048");
  EXPECT_EQ(runCompiled(alternating + "walked 2050"), "S0006 9:3 VM call stack exceeded 1024 frames");
}

TEST(BytecodeMachine, TailChainsNeitherNestNorDeepen) {
  const std::string evenOdd =
      "def even [n]\n  if (= n 0)\n    true\n    odd (- n 1)\n"
      "def odd [n]\n  if (= n 0)\n    false\n    even (- n 1)\n";
  EvalFixture* f = nullptr;
  // Ten thousand mutual tail calls in one run: the walk would nest them past
  // its depth bound.
  EXPECT_EQ(runCompiled(evenOdd + "even 10000", &f), "true");
  EXPECT_EQ(f->session.vmDepth, 0);
  EXPECT_EQ(runCompiled(evenOdd + "odd 9999"), "true");
}

// Programs whose functions compile, each run walked and compiled with the
// same outcome.
// A name in parentheses is called only when its value is a function: the
// compiled form calls only declared functions so, and leaves a body with
// any other such name to the walk, which decides by the value.
TEST(BytecodeMachine, NamesInParenthesesAreCalledOnlyWhenFunctions) {
  const EvalCase cases[] = {
      {"a declared function in parentheses", "def seven []\n  7\ndef f []\n  [(seven)]\n(f)", "[7]"},
      {"a local in parentheses", "def f [n]\n  (n)\nf 3", "3"},
      {"a local function in parentheses", "def f [n]\n  let g\n    fn []\n      n\n  [(g)]\nf 3", "[3]"},
      {"a case in parentheses", "variant Maybe\n  Nope\n  Yes value: Int\ndef f []\n  [(Nope)]\n(f)", "[Nope]"},
  };
  for (const EvalCase& c : cases) {
    BothWays r = runBothWays(c.source);
    EXPECT_EQ(r.walked, c.want) << c.name << " (walked)";
    EXPECT_EQ(r.compiled, c.want) << c.name << " (compiled)";
  }
}

TEST(BytecodeMachine, WalkedAndCompiledAgree) {
  const std::string point = "record Point\n  x: Int\n  y: Int\n";
  // Each frame holds 300 values with a nested call among them: the frames
  // above outgrow the first stack, which moves while its values wait.
  std::string wide = "def wide [n]\n  if (= n 0)\n    0\n    length [";
  for (int i = 0; i < 150; ++i) wide += "1 ";
  wide += "(wide (- n 1))";
  for (int i = 0; i < 149; ++i) wide += " 1";
  wide += "]\nwide 4";
  const EvalCase cases[] = {
      {"count-down", kCountDown + "count-down 30", "0"},
      {"and tests its second operand", "def f []\n  and true 5\n(f)", "S0003 2:12 and expects two Bool values"},
      {"and tests its first operand", "def f []\n  and 1 true\n(f)", "S0003 2:7 and expects two Bool values"},
      {"or of Bools", "def f [a b]\n  or a b\nf false true", "true"},
      {"or short-circuits", "def f []\n  or true missing\n(f)", "true"},
      {"if condition not Bool", "def f []\n  if 1\n    2\n    3\n(f)", "S0003 2:6 if condition must be Bool"},
      {"bodied let", "def f [n]\n  let m (+ n 1)\n    [n m]\nf 1", "[1 2]"},
      {"flat lets shadow", "def f []\n  let x 1\n  let x [x 2]\n  x\n(f)", "[1 2]"},
      {"typed flat let", "def f []\n  let n: Int \"x\"\n  n\n(f)", "S0003 2:14 let n must be Int, got String"},
      {"typed flat let that fits", "def f []\n  let n: Int 3\n  n\n(f)", "3"},
      {"dict", "def f [v]\n  dict\n    :b v\n    :a [v]\nf 1", "{:a [1] :b 1}"},
      {"dotted local path", "def f [d]\n  d.a\nf\n  dict\n    :a 4", "4"},
      {"dotted local path missing its key", "def f [d]\n  d.k\nf\n  dict\n    :a 4",
       "S0001 2:3 unknown name d.k"},
      {"record", point + "def f [n]\n  Point\n    :x n\n    :y 2\nf 1", "Point{:x 1 :y 2}"},
      {"record field of the wrong type", point + "def f [n]\n  Point\n    :x n\n    :y 2\nf \"a\"",
       "S0003 6:8 x must be Int, got String"},
      {"with on a record", point + "def f [p]\n  with p\n    :y 5\nf\n  Point\n    :x 1\n    :y 2",
       "Point{:x 1 :y 5}"},
      {"with naming an unknown field", point + "def f [p]\n  with p\n    :z 5\nf\n  Point\n    :x 1\n    :y 2",
       "S0005 6:5 unknown record field z"},
      {"with of the wrong type", point + "def f [p]\n  with p\n    :y \"s\"\nf\n  Point\n    :x 1\n    :y 2",
       "S0003 6:8 y must be Int, got String"},
      {"with on a Dict", "def f [d]\n  with d\n    :a 2\nf\n  dict\n    :a 1", "{:a 2}"},
      {"with on a Dict adding a key", "def f [d]\n  with d\n    :b 2\nf\n  dict\n    :a 1", "{:a 1 :b 2}"},
      {"with on an Int", "def f [d]\n  with d\n    :a 2\nf 3", "S0003 2:8 with expects a record"},
      {"the empty Dict bare and in parentheses", "def f [n]\n  [dict (dict) (assoc (dict) \"k\" n)]\nf 1",
       "[{} {} {:k 1}]"},
      // An Any target is a record or a Dict as it comes, as an untyped one.
      {"with on an Any record", point + "def f [p: Any]\n  with p\n    :y 5\n    :x 0\nf\n  Point\n    :x 1\n    :y 2",
       "Point{:x 0 :y 5}"},
      {"with on an Any Dict", "def f [d: Any]\n  with d\n    :a 2\n    :b 3\nf\n  dict\n    :a 1\n    :b 1",
       "{:a 2 :b 3}"},
      {"a callee that is a closure is called", "def f [g]\n  g 1\nf\n  fn [x]\n    [x]", "[1]"},
      {"a builtin in tail position", "def f [n]\n  + n 1\nf 1", "2"},
      {"an unknown function", "def f [n]\n  nowhere n\nf 1", "S0001 2:3 unknown function main.tvn::nowhere"},
      {"a tail call with the wrong count", "def g [a]\n  a\ndef f []\n  g 1 2\n(f)",
       "S0002 1:1 main.tvn::g expects 1 arguments, got 2"},
      {"a tail call argument of the wrong type", "def g [a: Int]\n  a\ndef f []\n  g \"s\"\n(f)",
       "S0003 4:3 argument 1 to g must be Int, got String"},
      {"a tail-called function's return type", "def g [a] -> Int\n  a\ndef f [] -> Any\n  g \"s\"\n(f)",
       "S0003 2:3 g must return Int, but its body returns String"},
      {"vectors of locals", "def f [a b]\n  [b [a]]\nf 1 2", "[2 [1]]"},
      // A generic function's result comes back relabelled whether it was
      // called nested or entered by a tail call.
      {"a tail-called generic function's result is erased",
       "record Box [T]\n  value: T\ndef wrap [T] [x: T] -> Box<T>\n  Box\n    :value x\ndef f [] -> Any\n  wrap 1\n(f)",
       "Box<Any>{:value 1}"},
      // A frame entered by a tail call keeps its chain aside while it makes
      // a nested call, and the nested generic call its bindings: both are
      // checked once the nested frame ends.
      {"a tail-entered function's result checked after a nested call",
       "def h [a]\n  [a]\ndef g [a] -> Int\n  let v (h a)\n  v\ndef f [] -> Any\n  g 1\n(f)",
       "S0003 5:3 g must return Int, but its body returns Vector[Int]"},
      {"a nested generic call's result checked against its instance",
       "def bad [T] [x: T] -> T\n  [x]\ndef f [] -> Any\n  let v (bad 1)\n  v\n(f)",
       "S0003 2:3 bad must return Int, but its body returns Vector[Int]"},
      {"64 doublings stop at the String limit",
       "def grow [s n]\n  if (= n 0)\n    s\n    grow (concat s s) (- n 1)\ngrow \"ab\" 64",
       "S0003 4:10 concat result exceeds VM string limit"},
      {"a range too large", "def f []\n  range 0 9223372036854775807\n(f)",
       "S0003 2:3 range result exceeds VM collection limit"},
      // Int steps the machine takes at once give way to the builtin's own
      // road for anything but two Ints that fit.
      {"an Int step that overflows", "def f [n]\n  [(+ n 1)]\nf 9223372036854775807",
       "S0003 2:4 Int arithmetic overflow"},
      {"an Int step on a Float", "def f [n]\n  [(+ n 1)]\nf 1.5", "[float:2.500000]"},
      {"a comparison step on two locals", "def f [a b]\n  if (< a b)\n    a\n    b\nf 3 2", "2"},
      {"a comparison step on a String", "def f [a]\n  if (< a 2)\n    a\n    0\nf \"s\"",
       "S0003 2:6 < expects two Number values"},
      // Calls of functions with scalar parameters enter their frames on
      // a path of their own; a failing check there keeps the message and
      // the place of the dispatcher's.
      {"scalar parameters of each kind", "def g [a: Float b: Bool c: String d: Any]\n  [a b c d]\n"
       "def f []\n  let v (g 1.5 true \"s\" 1)\n  v\n(f)", "[float:1.500000 true \"s\" 1]"},
      {"a nested call's Int parameter given a String", "def g [a: Int]\n  a\ndef f []\n  let v (g \"s\")\n  v\n(f)",
       "S0003 4:9 argument 1 to g must be Int, got String"},
      {"a nested call's Bool parameter given an Int", "def g [a: Float b: Bool]\n  a\ndef f []\n  let v (g 1.5 1)\n  v\n(f)",
       "S0003 4:9 argument 2 to g must be Bool, got Int"},
      {"a nested call with the wrong count", "def g [a: Int]\n  a\ndef f []\n  let v (g 1 2)\n  v\n(f)",
       "S0002 1:1 main.tvn::g expects 1 arguments, got 2"},
      {"a nested call's result of the wrong type", "def g [a: Int] -> String\n  a\ndef f []\n  let v (g 1)\n  v\n(f)",
       "S0003 2:3 g must return String, but its body returns Int"},
      {"Ok and Error made on the stack", "def f [n]\n  let r (Ok n)\n  [r (Error [n])]\nf 1", "[Ok(1) Error([1])]"},
      {"frames deeper than the first stack", wide, "300"},
      {"Ok bound by the module is called", "def Ok [x]\n  [x]\ndef f [n]\n  Ok n\nf 1", "[1]"},
      // A form of one term whose value is a record type builds the record,
      // wherever the value came from; any other value stands as it is.
      {"a local record type as a form", "record P\n  x: Int\ndef f [t]\n  t\nf P",
       "S0005 4:3 missing main.tvn::P field x"},
      {"a local record type without fields as a form", "record E\ndef f [t]\n  t\nf E", "E{}"},
      {"a local record type as a condition", "record P\n  x: Int\ndef f [t]\n  if t\n    1\n    2\nf P",
       "S0005 4:6 missing main.tvn::P field x"},
      {"a record type in a Dict as a form", "record P\n  x: Int\ndef f [d]\n  d.t\nf\n  dict\n    :t P",
       "S0005 4:3 missing main.tvn::P field x"},
      {"a local record type as a value", "record E\ndef f [t]\n  let u t\n    [u]\nf E", "[<value>]"},
      {"a local Int as a form", "def f [n]\n  n\nf 3", "3"},
      {"a local function as a form", "def g [x]\n  x\ndef f [h]\n  h\nlet v (f g)\nv 4", "4"},
  };
  for (const EvalCase& c : cases) {
    EvalFixture probe(c.source);
    ASSERT_TRUE(probe.readProblems.empty()) << c.name << ": " << probe.readProblems.front().message;
    BothWays r = runBothWays(c.source);
    EXPECT_EQ(r.walked, c.want) << c.name << " (walked)";
    EXPECT_EQ(r.compiled, c.want) << c.name << " (compiled)";
    EXPECT_GT(r.compiledFunctions, 0u) << c.name;
  }
}

}  // namespace
}  // namespace tavrine::check::testing

namespace tavrine::check::testing {
namespace {

// A fan-out of a billion calls on the bytecode stops at the evaluation's
// step budget, which every instruction counts in, with one diagnostic.
TEST(BytecodeMachine, FanOutStopsAtTheStepBudget) {
  const std::string fan = "def fan [n]\n  if (= n 0)\n    0\n    + (fan (- n 1)) (fan (- n 1))\n";
  std::string out = runCompiled(fan + "fan 30");
  EXPECT_TRUE(out.starts_with("S0006 ")) << out;
  EXPECT_TRUE(out.ends_with(" evaluation exceeded 10000000 steps")) << out;
}

}  // namespace
}  // namespace tavrine::check::testing

namespace tavrine::check::testing {
namespace {

const std::string kDeep = "def deep [n]\n  if (= n 0)\n    0\n    + 1 (deep (- n 1))\n";

// The runs of one evaluation share what they set up. A run begun while
// another waits on it (a builtin or the walk calling back into compiled
// code) must leave the waiting run's values where they lie, however far
// its own frames grow.
TEST(BytecodeMachine, RunsBegunInsideOtherRuns) {
  const EvalCase cases[] = {
      {"a builtin's callback runs deep compiled frames",
       kDeep + "def each [g xs]\n  map g xs\nlet g\n  fn [x]\n    deep x\neach g [300 300 300]", "[300 300 300]"},
      {"reduce's callback does too",
       kDeep + "def total [g xs]\n  reduce g 0 xs\nlet g\n  fn [a x]\n    + a (deep x)\ntotal g [300 200 100]", "600"},
      {"compiled, walked and compiled again, twice in one vector",
       "variant Go\n  On\n" + kDeep +
           "def walked [n]\n  match On\n    On\n      [(deep n) (deep n)]\ndef outer [n]\n  [(walked n) (walked n)]\n"
           "outer 300",
       "[[300 300] [300 300]]"},
      {"a callback's failure ends the evaluation at its call",
       kDeep + "def each [g xs]\n  map g xs\nlet g\n  fn [x]\n    deep x\neach g [300 \"s\"]",
       "S0003 4:15 - expects two Number values"},
  };
  for (const EvalCase& c : cases) expectEvaluates(c);
}

// A fan-out through walked and compiled functions by turns, each run
// nested in another: the evaluation's steps stop it at one call.
TEST(BytecodeMachine, StepBudgetAcrossNestedRuns) {
  const std::string turns =
      "variant Go\n  On\n"
      "def walked [n]\n  match On\n    On\n      if (= n 0)\n        0\n        + (compiled (- n 1)) (compiled (- n 1))\n"
      "def compiled [n]\n  if (= n 0)\n    0\n    + (walked (- n 1)) (walked (- n 1))\n";
  EvalFixture f(turns + "walked 40");
  ASSERT_EQ(compileFunctions(f), 1u);
  // Within the last 20,000 steps of an evaluation already running.
  f.session.evalBudget.running = true;
  f.session.evalBudget.steps = kEvalStepLimit - 20'000;
  EXPECT_EQ(outcome(f.run()), "S0006 12:7 evaluation exceeded 10000000 steps");
  EXPECT_EQ(f.session.evalBudget.steps, kEvalStepLimit + 1);
  EXPECT_EQ(f.session.vmDepth, 0);
  EXPECT_EQ(f.session.evalBudget.depth, 0);
}

// Each call of a transformer is an evaluation of its own in the same
// session: one that failed deep inside nested runs leaves nothing behind
// for the next.
TEST(BytecodeMachine, EvaluationsAfterAFailedOne) {
  EvalFixture f("variant Go\n  On\n" + kDeep +
                "def walked [n]\n  match On\n    On\n      deep n\ndef outer [n]\n  [(walked n) (walked 300)]\n1");
  ASSERT_EQ(compileFunctions(f), 2u);
  const std::vector<std::pair<value::Value, std::string>> calls = {
      {value::Value::integer(3), "[3 300]"},
      {value::makeString("s"), "S0003 6:15 - expects two Number values"},
      {value::Value::integer(4), "[4 300]"},
      {value::Value::integer(5000), "S0006 4:3 VM call stack exceeded 1024 frames"},
      {value::Value::integer(5), "[5 300]"},
  };
  for (const auto& [argument, want] : calls) {
    EXPECT_EQ(outcome(callInternal(f.session, qualified("outer"), {argument}, {}, false)), want);
    EXPECT_EQ(f.session.vmDepth, 0);
    EXPECT_EQ(f.session.evalBudget.depth, 0);
    EXPECT_FALSE(f.session.evalBudget.running);
  }
}

// A program's outcome and the steps it used, run compiled with the Int
// steps the compiler marked, or with every mark cleared (one instruction
// per dispatch).
struct MarkedRun {
  std::string outcome;
  int64_t steps = 0;
  size_t marked = 0;
};
MarkedRun runMarked(const std::string& source, bool keepMarks) {
  EvalFixture f(source);
  compileFunctions(f);
  MarkedRun r;
  for (auto& [name, fn] : f.session.functions) {
    if (!fn.bytecode) continue;
    for (bytecodeInstruction& in : fn.bytecode->instructions) {
      r.marked += in.fused != 0;
      if (!keepMarks) in.fused = 0;
    }
  }
  r.outcome = outcome(f.run());
  r.steps = f.session.evalBudget.steps;
  return r;
}

// Every instruction of an Int step counts: at the instruction limit and at
// the step budget, whichever instruction of a step meets it, the outcome
// and the steps used are those of the instructions run one by one.
TEST(BytecodeMachine, IntStepsCountEveryInstruction) {
  std::vector<std::string> programs = {
      kCountDown + "count-down 12499",
      kCountDown + "count-down 12500",
      kCountDown + "def start [n]\n  count-down n\nstart 12499",
      kCountDown + "def start [n]\n  let m n\n  count-down m\nstart 12499",
      // The instruction limit met inside a step: two instructions before
      // the loop put it on the Call of `- n 1`, six on the Call of `= n 0`.
      kCountDown + "def start [n]\n  count-down n\nstart 12500",
      kCountDown + "def start [n]\n  let m n\n  let k m\n  count-down k\nstart 12500",
  };
  // The budget met at different places in the fan's body: each line before
  // the `if` adds two instructions per call.
  for (int lets = 0; lets < 3; ++lets) {
    std::string fan = "def fan [n]\n";
    for (int i = 0; i < lets; ++i) fan += "  let k" + std::to_string(i) + " 0\n";
    programs.push_back(fan + "  if (= n 0)\n    0\n    + (fan (- n 1)) (fan (- n 1))\nfan 30");
  }
  for (const std::string& program : programs) {
    MarkedRun marked = runMarked(program, true);
    MarkedRun plain = runMarked(program, false);
    EXPECT_GT(marked.marked, 0u) << program;
    EXPECT_EQ(marked.outcome, plain.outcome) << program;
    EXPECT_EQ(marked.steps, plain.steps) << program;
  }
}

// An Int step gives what the builtin gives, for every operation it takes,
// as a value and as a condition, at the edges of Int: the same value, the
// same overflow diagnostic, the same steps as the instructions one by one.
TEST(BytecodeMachine, IntStepsGiveTheBuiltinsAnswers) {
  const std::string kMax = "9223372036854775807";
  const std::string overflow = "S0003 2:4 Int arithmetic overflow";
  struct Case {
    std::string op, a, b, value;
  };
  const Case cases[] = {
      {"+", "2", "3", "[5]"},
      {"+", kMax, "0", "[" + kMax + "]"},
      {"+", kMax, "1", overflow},
      {"-", "2", "3", "[-1]"},
      {"-", "-" + kMax, "1", "[-9223372036854775808]"},
      {"-", "-" + kMax, "2", overflow},
      {"*", "-4", "3", "[-12]"},
      {"*", kMax, "2", overflow},
      {"<", "2", "3", "[true]"},
      {"<", "3", "3", "[false]"},
      {">", "3", "2", "[true]"},
      {">", "3", "3", "[false]"},
      {"<=", "3", "3", "[true]"},
      {"<=", "4", "3", "[false]"},
      {">=", "3", "3", "[true]"},
      {">=", "2", "3", "[false]"},
      {"=", "3", "3", "[true]"},
      {"=", "-3", "3", "[false]"},
      {"!=", "-3", "3", "[true]"},
      {"!=", "3", "3", "[false]"},
  };
  for (const Case& c : cases) {
    const std::string value = "def f [a b]\n  [(" + c.op + " a b)]\nf " + c.a + " " + c.b;
    // As a condition: the truth of a comparison picks the branch.
    const bool comparison = c.value == "[true]" || c.value == "[false]";
    const std::string test = "def f [a b]\n  if (" + c.op + " a b)\n    1\n    0\nf " + c.a + " " + c.b;
    for (const std::string& program : {value, test}) {
      if (program == test && !comparison) continue;
      const std::string want = program == value ? c.value : (c.value == "[true]" ? "1" : "0");
      MarkedRun marked = runMarked(program, true);
      MarkedRun plain = runMarked(program, false);
      EXPECT_GT(marked.marked, 0u) << program;
      EXPECT_EQ(marked.outcome, want) << program;
      EXPECT_EQ(plain.outcome, want) << program;
      EXPECT_EQ(marked.steps, plain.steps) << program;
    }
  }
}

}  // namespace
}  // namespace tavrine::check::testing

namespace tavrine::check::testing {
namespace {

// A run releases every value its instructions took off the stack: the
// target of `with` and a local callee are gone once the run ends, also
// when another instruction follows theirs.
TEST(BytecodeMachine, RunsReleaseTheValuesTheirInstructionsHeld) {
  EvalFixture f(
      "record P\n  x: Int\n  y: Int\ndef h [n]\n  n\ndef with-y [p]\n  let q\n    with p\n      :y 5\n  q\n"
      "def call-it [g]\n  let r (g 1)\n  r\ndef tail-call-it [g]\n  g 1\n1");
  compileFunctions(f);
  auto record = value::make<value::Record>(qualified("P"), 2);
  record->put("x", value::Value::integer(1));
  record->put("y", value::Value::integer(2));
  const value::Value point = value::Value::object(std::move(record));
  const value::Value* h = f.env.find("h");
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(h->isObject());
  const value::Value callee = *h;
  struct Case {
    const char* function;
    const char* parameter;
    const value::Value& argument;
    std::string want;
  };
  const Case cases[] = {
      {"with-y", "p", point, "P{:x 1 :y 5}"},
      {"call-it", "g", callee, "1"},
      {"tail-call-it", "g", callee, "1"},
  };
  for (const Case& c : cases) {
    const bytecodeFunction* code = compiled(f, c.function);
    ASSERT_NE(code, nullptr) << c.function;
    auto runOnce = [&] {
      Env env(f.env);
      env.set(c.parameter, c.argument);
      EXPECT_EQ(outcome(runBytecode(f.session, *code, env)), c.want) << c.function;
    };
    // The first run leaves the callee remembered in its call instruction;
    // every further run must leave the count where it found it.
    runOnce();
    const uint32_t before = c.argument.object()->referenceCount();
    runOnce();
    runOnce();
    EXPECT_EQ(c.argument.object()->referenceCount(), before) << c.function;
  }
}

}  // namespace
}  // namespace tavrine::check::testing

namespace tavrine::check::testing {
namespace {

// A constant runs a function compiled before the checker infers its
// parameter and result types; a later evaluation checks the types filled
// in on the simple call path as the dispatcher checks them.
TEST(BytecodeMachine, TypesInferredAfterABodyWasCompiled) {
  SessionResult r = sessionFromTexts(
      {{"main.tvn", "def inc [n]\n  concat n \"!\"\ndef call-inc [x: Any]\n  let v (inc x)\n  v\nconst one (call-inc \"a\")\n"}});
  ASSERT_TRUE(r.diagnostics.empty()) << describe(r.diagnostics.front());
  Session& session = *r.session;
  const function& inc = session.functions.at("main.tvn::inc");
  ASSERT_NE(inc.bytecode, nullptr);
  EXPECT_EQ(inc.paramTypes.at(0), TypeRef{"String"});
  EXPECT_EQ(outcome(evalIn(session, "main.tvn", "call-inc \"b\"")), "\"b!\"");
  EXPECT_EQ(outcome(evalIn(session, "main.tvn", "call-inc 1.5")), "S0003 4:9 argument 1 to inc must be String, got Float");
}

// A call's callee is remembered at its first run, so a later evaluation
// enters the callee's frame on the direct path, whose checks of the
// arguments and the result must fail as the dispatcher's fail.
TEST(BytecodeMachine, RememberedCallsCheckAsTheDispatcherChecks) {
  struct Case {
    const char* name;
    std::string inner;  // the callee; `outer [x: Any]` calls it with x
    std::string call;
    std::string fits, fitsWant;
    std::string fails, failsWant;
  };
  const Case cases[] = {
      {"an Int parameter", "def inner [a: Int] -> Any\n  a\n", "inner x", "outer 1", "1", "outer \"s\"",
       "S0003 4:11 argument 1 to inner must be Int, got String"},
      {"a Bool parameter beside an Int", "def inner [a: Int b: Bool] -> Any\n  a\n", "inner 1 x", "outer true", "1", "outer 1",
       "S0003 4:11 argument 2 to inner must be Bool, got Int"},
      {"an Int result", "def inner [a: Any] -> Int\n  first [a]\n", "inner x", "outer 1", "1", "outer \"s\"",
       "S0003 2:3 inner must return Int, but its body returns String"},
      {"a String result", "def inner [a: Any] -> String\n  first [a]\n", "inner x", "outer \"s\"", "\"s\"", "outer 1",
       "S0003 2:3 inner must return String, but its body returns Int"},
  };
  for (const Case& c : cases) {
    SessionResult r =
        sessionFromTexts({{"main.tvn", c.inner + "def outer [x: Any] -> Any\n  let got (" + c.call + ")\n  got\n"}});
    ASSERT_TRUE(r.diagnostics.empty()) << c.name << ": " << describe(r.diagnostics.front());
    Session& session = *r.session;
    EXPECT_EQ(outcome(evalIn(session, "main.tvn", c.fits)), c.fitsWant) << c.name;
    EXPECT_EQ(outcome(evalIn(session, "main.tvn", c.fails)), c.failsWant) << c.name;
    EXPECT_EQ(outcome(evalIn(session, "main.tvn", c.fits)), c.fitsWant) << c.name;
  }
}

}  // namespace
}  // namespace tavrine::check::testing

namespace tavrine::check::testing {
namespace {

// A lookup an instruction remembers belongs to the shared environment it
// was made in: a run in another environment, shared or not, finds the
// name there.
TEST(BytecodeMachine, RememberedLookupsBelongToTheirEnvironment) {
  EvalFixture f("def f []\n  [k]\n1");
  compileFunctions(f);
  const bytecodeFunction* code = compiled(f, "f");
  ASSERT_NE(code, nullptr);
  // As once the declarations are registered: what a run remembers stays
  // remembered after it.
  f.session.moduleValuesReady = true;
  auto sharedWith = [&](int64_t k) {
    auto env = std::make_shared<Env>(f.env);
    env->set("k", value::Value::integer(k));
    return std::shared_ptr<const Env>(std::move(env));
  };
  const std::shared_ptr<const Env> one = sharedWith(1);
  const std::shared_ptr<const Env> two = sharedWith(2);
  Env plain(f.env);
  plain.set("k", value::Value::integer(3));
  EXPECT_EQ(outcome(runBytecodeFromArguments(f.session, *code, one, {})), "[1]");
  EXPECT_EQ(outcome(runBytecodeFromArguments(f.session, *code, two, {})), "[2]");
  EXPECT_EQ(outcome(runBytecode(f.session, *code, plain)), "[3]");
  EXPECT_EQ(outcome(runBytecodeFromArguments(f.session, *code, one, {})), "[1]");
}

// A program's outcome and counts, run compiled with each callee entered and
// left by the loop's shortcut, or (direct false) with every call and return
// on the general road, which counts as the dispatcher does. `steps` is where
// the evaluation's budget starts.
struct CallRoadRun {
  std::string outcome;
  int64_t steps = 0;
  int64_t depth = 0;
  int64_t vmDepth = 0;
};
CallRoadRun runCallRoad(const std::string& functions, const std::string& call, bool direct, int64_t steps) {
  SessionResult made = sessionFromTexts({{"main.tvn", functions}});
  CallRoadRun r;
  if (!made.diagnostics.empty()) {
    r.outcome = describe(made.diagnostics.front());
    return r;
  }
  Session& session = *made.session;
  // Run once so that every call remembers its callee: the shortcut takes
  // only remembered ones.
  outcome(evalIn(session, "main.tvn", call));
  for (auto& [name, fn] : session.functions) {
    if (!fn.bytecode || direct) continue;
    fn.bytecode->directCallee = false;
    fn.bytecode->simpleCallee = false;
  }
  session.evalBudget = {};
  session.evalBudget.running = true;
  session.evalBudget.steps = steps;
  r.outcome = outcome(evalIn(session, "main.tvn", call));
  r.steps = session.evalBudget.steps;
  r.depth = session.evalBudget.depth;
  r.vmDepth = session.vmDepth;
  return r;
}

// The shortcut through a call and its return counts what the general road
// counts: a step per call, each instruction of both frames, and the same
// outcome wherever the budget or a limit is met (at a call, in a callee,
// after a return).
TEST(BytecodeMachine, CallShortcutCountsAsTheGeneralRoad) {
  const std::string fan = "def fan [n: Int] -> Int\n  if (= n 0)\n    0\n    + (fan (- n 1)) (fan (- n 1))\n";
  const std::string deep = "def deep [n: Int] -> Int\n  if (= n 0)\n    0\n    + 1 (deep (- n 1))\n";
  struct Case {
    std::string functions, call;
    int64_t steps;
  };
  const Case cases[] = {
      {fan, "fan 10", 0},
      {fan, "fan 12", kEvalStepLimit - 5'000},
      {fan, "fan 12", kEvalStepLimit - 5'001},
      {fan, "fan 12", kEvalStepLimit - 5'002},
      {fan, "fan 12", kEvalStepLimit - 5'003},
      {deep, "deep 500", 0},
      {deep, "deep 500", kEvalStepLimit - 3'000},
      {deep, "deep 2000", 0},
  };
  for (const auto& [functions, call, steps] : cases) {
    const std::string program = call;
    CallRoadRun shortcut = runCallRoad(functions, call, true, steps);
    CallRoadRun general = runCallRoad(functions, call, false, steps);
    EXPECT_GT(shortcut.steps, steps) << program;
    EXPECT_EQ(shortcut.outcome, general.outcome) << program << " from " << steps;
    EXPECT_EQ(shortcut.steps, general.steps) << program << " from " << steps;
    EXPECT_EQ(shortcut.depth, general.depth) << program;
    EXPECT_EQ(shortcut.vmDepth, general.vmDepth) << program;
  }
}

}  // namespace
}  // namespace tavrine::check::testing
