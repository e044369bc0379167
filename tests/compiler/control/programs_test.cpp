// Whole programs through the driver: every form of the function and
// control lowering compiles and runs with the rest of the compiler.
#include <gtest/gtest.h>

#include "../core/core_harness.h"
#include "bytecode/codec.h"
#include "bytecode/vm/executor.h"
#include "compiler/optimiser/pass_differential.h"
#include "value/display.h"

namespace tavrine::compiler::testing {
namespace {

// The entry's result, a task run to its outcome: "= value", "! error", or
// "error: ..." when the program does not compile.
std::string runResolved(const std::string& source) {
  auto module = CompileFiles("main.tvn", filesOf({{"main.tvn", source}}));
  if (!module) return "error: " + module.error().text();
  auto executor = bytecode::validatedExecutor(bytecode::Limits{}, nullptr, std::move(*module));
  if (!executor) return "invalid: " + executor.error().message;
  auto result = (*executor)->Execute();
  if (result) result = (*executor)->ResolveTask(*result);
  if (!result) return "! " + result.error().text();
  return "= " + value::Display(*result);
}

struct programCase {
  const char* what;
  std::string source;  // main.tvn
  std::string result;  // "= value", "! run-time error" or "error: compile error"
};

TEST(ControlPrograms, OrdinaryProgramsCompileAndRun) {
  const programCase cases[] = {
      {"a tail-recursive loop of 100,000 iterations",
       "def loop [n: Int acc: Int] -> Int\n  if (= n 0)\n    acc\n    loop (- n 1) (+ acc 2)\nloop 100000 0", "= 200000"},
      {"closures capture by value",
       "def make [n]\n  fn [m]\n    + n m\nlet x 1\nlet f (make x)\nlet x 100\nf 2", "= 3"},
      {"a closure passed to a function",
       "def apply [f x]\n  f x\nlet k 10\nlet times\n  fn [v]\n    * v k\napply times 4", "= 40"},
      {"let destructuring and a let expression",
       "let [a b] [3 4]\nlet c\n  let d (* a b)\n    + d 1\n+ c a", "= 16"},
      {"records and with",
       "record Point\n  x: Int\n  y: Int\nlet p\n  Point\n    :x 1\n    :y 2\nlet q\n  with p\n    :y 5\n+ q.x q.y", "= 6"},
      {"a record merge of three fields",
       "record P3\n  a: Int\n  b: Int\n  c: Int\nlet p\n  P3\n    :a 1\n    :b 2\n    :c 3\nlet q\n  with p\n    :a 10\n    :b 20\n    :c 30\n+ q.a (+ q.b q.c)",
       "= 60"},
      {"a dictionary update",
       "let d\n  dict\n    :a 1\nlet e\n  with d\n    :b 2\n    :c 3\nlength e", "= 3"},
      {"variants and match",
       "variant Shape\n  Circle r: Int\n  Square s: Int\n  Dot\ndef area [s]\n  match s\n    Circle r\n      * 3 (* r r)\n    Square a\n      * a a\n    Dot\n      0\n"
       "+ (area (Circle 2)) (+ (area (Square 3)) (area Dot))", "= 21"},
      {"a generic variant",
       "variant Option<T>\n  Some value: T\n  None\ndef orZero [o: Option<Int>] -> Int\n  match o\n    Some v\n      v\n    None\n      0\n+ (orZero (Some 5)) (orZero None)", "= 5"},
      {"? propagates an Error",
       "def safe [n: Int] -> Result<Int,String>\n  if (< n 0)\n    Error \"negative\"\n    Ok n\n"
       "def twice [n: Int] -> Result<Int,String>\n  let v (? (safe n))\n  Ok (* v 2)\n"
       "match (twice -1)\n  Ok v\n    \"ok\"\n  Error e\n    e", "= \"negative\""},
      {"? unwraps an Ok",
       "def safe [n: Int] -> Result<Int,String>\n  Ok n\ndef twice [n: Int] -> Result<Int,String>\n  let v (? (safe n))\n  Ok (* v 2)\ntwice 4",
       "= Ok(8)"},
      {"pipes",
       "def inc [x]\n  + x 1\npipe 5\n  inc\n  * 2\n  str", "= \"12\""},
      {"protocols with a program record",
       "record Point\n  x: Int\nprotocol Describe\n  describe [x] -> String\nimplement Describe Point\n  describe [p]\n    \"point\"\n"
       "implement Describe Int\n  describe [x]\n    \"int\"\nlet p\n  Point\n    :x 1\nconcat (describe p) (describe 3)",
       "= \"pointint\""},
      // One implementation for a generic record serves every instantiation,
      // called with a known type (a direct call) or through an untyped
      // parameter (the run-time dispatch).
      {"protocols with a generic record",
       "record Box [T]\n  value: T\nprotocol Describe\n  describe [x] -> String\nimplement Describe Box\n"
       "  describe [b]\n    concat \"box \" (str b.value)\nimplement Describe Int\n  describe [x]\n    \"int\"\n"
       "def later [x]\n  describe x\nlet a\n  Box\n    :value 3\nlet b\n  Box\n    :value \"s\"\n"
       "[(describe a) (later b) (later 4)]",
       "= [\"box 3\" \"box s\" \"int\"]"},
      // A local binding shadows a builtin of its name at the head of a form,
      // whatever the builtin's arity; `and` and `or` are never shadowed.
      {"a let shadows a builtin at the head",
       "let lower\n  fn [a b]\n    concat a b\nlet upper\n  fn [s]\n    concat s \"!\"\n"
       "[(lower \"A\" \"B\") (upper \"x\")]",
       "= [\"AB\" \"x!\"]"},
      {"a parameter and a capture shadow builtins",
       "def apply [first xs]\n  first xs\nlet str\n  fn [n]\n    * n 2\nlet twice\n  fn [n]\n    str n\n"
       "[(apply length [1 2 3]) (twice 4)]",
       "= [3 8]"},
      {"a binding named and does not shadow the word",
       "let and 1\n[and (and true false)]", "= [1 false]"},
      {"async tasks",
       "async def tick [] -> Result<Int,String>\n  Ok 7\nasync def run [] -> Result<Int,String>\n  let v (? (await (call tick)))\n  Ok (+ v 1)\ncall run",
       "= Ok(8)"},
      {"call of a zero-parameter function", "def seven []\n  7\n+ (call seven) 1", "= 8"},
      {"constructor values", "variant Box\n  Full n: Int\n  Empty\nlet mk Full\nmk 3", "= Full(3)"},
      {"? in a function declared Int is refused",
       "def f [r] -> Int\n  ? r\nf (Ok 1)", "error: main.tvn:2:3: ? needs the function to return Result, got Int"},
      {"a call-depth overflow is a run-time error",
       "def deep [n: Int] -> Int\n  if (= n 0)\n    0\n    + 1 (deep (- n 1))\ndeep 100000", "! main.tvn:4:9: call-depth limit exceeded"},
  };
  for (const auto& c : cases) {
    std::string result = runResolved(c.source);
    EXPECT_EQ(result, c.result) << c.what;
  }
}

// Programs made by a generator: `count` copies of `item` (with "#" as the
// copy's number) joined by `separator`.
std::string repeated(int count, const std::string& item, const std::string& separator) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i) out += separator;
    std::string copy = item;
    for (size_t at = copy.find('#'); at != std::string::npos; at = copy.find('#', at))
      copy.replace(at, 1, std::to_string(i));
    out += copy;
  }
  return out;
}

// Lowering gives no register back, so ordinary code can run out of the 256
// registers long before that many values live at once. Such a function is
// lowered again reusing finished temporaries; one that truly holds too many
// values still fails.
TEST(ControlPrograms, FunctionsThatRunOutOfRegistersAreLoweredAgain) {
  const std::string triple = "def triple [a: Int b: String c: Vector[Int]] -> Int\n  + a (+ (length b) (length c))\n";
  const programCase cases[] = {
      {"a vector of 40 calls in a function",
       triple + "def build [n: Int] -> Vector[Int]\n  [" + repeated(40, "(triple (+ n #) \"ab\" [n #])", " ") +
           "]\nlet v (build 1)\n[(length v) (get v 0) (get v 39)]",
       "= [40 5 44]"},
      {"150 lets of nested calls in the entry",
       triple + repeated(150, "let a# (triple (+ # 1) (str #) [# (+ # 2) #])", "\n") + "\n+ a0 a149",
       "= 161"},
      {"a closure whose body runs out",
       triple + "let f\n  fn [n]\n    [" + repeated(40, "(triple (+ n #) \"x\" [#])", " ") + "]\nlength (f 2)",
       "= 40"},
      {"discarded statements between lets",
       triple + "def go [n: Int] -> Int\n" + repeated(60, "  triple n \"abc\" [n n n]\n  let b# (triple # \"a\" [#])", "\n") +
           "\n  + b0 b59\ngo 3",
       "= 63"},
      // The program is loaded again for the second lowering: forms that the
      // first one rewrote (implementations, constants) are read as written.
      {"a protocol implementation beside a function that runs out",
       "protocol Show\n  show [x] -> String\nimplement Show Int\n  show [x]\n    \"int\"\n" + triple +
           "def build [n: Int] -> Vector[Int]\n  [" + repeated(40, "(triple (+ n #) \"ab\" [n #])", " ") +
           "]\n[(length (build 1)) (show 3)]",
       "= [40 \"int\"]"},
      {"a constant beside a function that runs out",
       "const base 7\n" + triple + "def build [n: Int] -> Vector[Int]\n  [" +
           repeated(40, "(triple (+ n #) \"ab\" [n #])", " ") + "]\nlet v (build base)\n[(length v) base (get v 0)]",
       "= [40 7 11]"},
      {"300 values held at once",
       repeated(300, "let a# #", "\n") + "\n" + "[" + repeated(300, "a#", " ") + "]",
       "error: main.tvn:257:10: top-level code requires more than 256 registers"},
      {"300 values held at once in a function",
       "def f [k: Int] -> Int\n" + repeated(300, "  let a# (+ k #)", "\n") + "\n  length [" + repeated(300, "a#", " ") +
           "]\nf 1",
       "error: main.tvn:257:12: function f requires more than 256 registers"},
  };
  for (const auto& c : cases) {
    std::string result = runResolved(c.source);
    EXPECT_EQ(result, c.result) << c.what;
  }
}

// A dynamic Vector's descriptor reaches 32 Vectors into its elements, so a
// Vector type nests at most 33 deep: one message past it, whether or not the
// value is ever boxed, and the same on the way to a dynamic value.
TEST(ControlPrograms, VectorTypesNestAsDeepAsADescriptorReaches) {
  auto literal = [](int depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); };
  const programCase cases[] = {
      {"33 deep, read", "let v " + literal(33) + "\nlength v", "= 1"},
      {"33 deep, boxed", "let v " + literal(33) + "\nlength (str v)", "= 67"},
      {"34 deep, read", "let v " + literal(34) + "\nlength v",
       "error: main.tvn:1:7: Vector types nest at most 33 Vectors deep"},
      {"34 deep by a name", "let v " + literal(33) + "\nlet w [v]\nlength w",
       "error: main.tvn:2:7: Vector types nest at most 33 Vectors deep"},
      {"34 deep, boxed", "def f [x: " + repeated(34, "Vector[", "") + "Int" + std::string(34, ']') +
           "] -> Int\n  length (str x)\nf []",
       "error: main.tvn:2:15: Vector types nest at most 33 Vectors deep"},
  };
  for (const auto& c : cases) EXPECT_EQ(runResolved(c.source), c.result) << c.what;
}

// Entries `:fN (* k (+ N 1))` from the last field to the first.
std::string reversedFields(int count) {
  std::string out;
  for (int i = count - 1; i >= 0; --i)
    out += "      :f" + std::to_string(i) + " (* k (+ " + std::to_string(i) + " 1))\n";
  return out;
}

// `f` of `arms` arms, each `(= n k)` giving k * 7, and -1 past them. A
// `cond` of std/control expands to the same chain of `if` forms (its road
// through the expander is the command's to test).
std::string armChain(int arms) {
  std::string out = "def f [n: Int] -> Int\n";
  for (int k = 0; k < arms; ++k)
    out += (k == 0 ? "  if (= n " : "  elif (= n ") + std::to_string(k) + ")\n    " + std::to_string(k * 7) + "\n";
  return out + "  else\n    -1\n";
}

// A branch's temporaries are free once it ends: a chain of arms, however
// long, needs the registers of its largest arm, and runs alike every way.
TEST(ControlPrograms, ConditionalChainsFitArmByArm) {
  for (int arms : {85, 300, 1000}) {
    const std::string what = "elif chain of " + std::to_string(arms);
    const std::string source = armChain(arms) + "[(f 0) (f 1) (f " + std::to_string(arms / 2) + ") (f " +
                               std::to_string(arms - 1) + ") (f " + std::to_string(arms) + ") (f -3)]";
    auto m = CompileFiles("main.tvn", filesOf({{"main.tvn", source}}));
    ASSERT_TRUE(m.has_value()) << what << ": " << m.error().text();
    bytecode::clearPreparedMetadata(*m);  // the harness prepares for itself
    EXPECT_EQ(runEveryWay(*m, what).text,
              "= [0 7 " + std::to_string(arms / 2 * 7) + " " + std::to_string((arms - 1) * 7) + " -1 -1]")
        << what;
  }
}

// The same reuse with what a branch may hold: names bound in its blocks,
// values of other kinds than the other branch's, captures of a closure,
// a boxed value meeting a raw one, and conditions that are calls; and the
// shapes alike, `and`, `or` and pipes.
TEST(ControlPrograms, ReusedRegistersKeepEveryValue) {
  const std::string arms = repeated(300, "  elif (= n #)\n    let a (* n #)\n      let b (str a)\n      length b", "\n");
  auto nested = [](const std::string& item, const std::string& innermost) {
    return repeated(250, item, "") + innermost + std::string(250, ')');
  };
  // (concat (concat s "0") "1") ... to "249".
  auto concatFirst = [](int levels) {
    std::string e = "s";
    for (int i = 0; i < levels; ++i) e = "(concat " + e + " \"" + std::to_string(i) + "\")";
    return e;
  };
  const programCase cases[] = {
      {"arms of lets", "def f [n: Int] -> Int\n  if (< n 0)\n    -1\n" + arms + "\n  else\n    0\n[(f 5) (f 123) (f -1) (f 400)]",
       "= [2 5 -1 0]"},
      {"arms in a closure that capture",
       "def g [m: Int k: Int] -> Int\n  let h\n    fn [n]\n      if (< n 0)\n        + m k\n" +
           repeated(300, "      elif (= n #)\n        + (* (+ n m) (+ # k)) m", "\n") +
           "\n      else\n        - m k\n  h 7\n[(g 2 3) (g 5 1)]",
       "= [92 101]"},
      // Each let's temporaries go back once it is bound; the capture read
      // last must not take one of theirs.
      {"a capture first read after lets of a closure",
       "def g [m: Int] -> Int\n  let h\n    fn [n]\n" + repeated(150, "      let a# (+ (* n #) 1)", "\n") +
           "\n      + a149 m\n  h 2\n[(g 1000)]",
       "= [1299]"},
      {"a boxed arm beside raw ones",
       "def f [n: Int x] -> Int\n  if (= n 0)\n    x\n" + repeated(300, "  elif (= n #)\n    #", "\n") +
           "\n  else\n    -1\n[(f 0 9) (f 299 9) (f 301 9)]",
       "= [9 299 -1]"},
      // `and` and `or` are the same shape: the result is dead on the way
      // through the second operand.
      {"or nested in its second operands",
       "def f [n: Int] -> Bool\n  " + nested("(or (= n #) ", "(= n -1)") + "\n[(f 5) (f 1200) (f -1) (f 249)]",
       "= [true false true true]"},
      {"and nested in its second operands",
       "def f [n: Int] -> Bool\n  " + nested("(and (> n (- 0 #)) ", "(< n 1000)") + "\n[(f 5) (f 1200) (f -1) (f 3)]",
       "= [true false false true]"},
      // A concat's arguments are done with once they are in hand: nested in
      // its first argument it needs the registers of one level; nested in
      // its last, one more per level for the value still waiting.
      {"concat nested in its first arguments",
       "def f [s: String] -> Int\n  length " + concatFirst(250) + "\n[(f \"ab\")]",
       "= [642]"},
      {"concat nested in its last arguments",
       "def f [s: String] -> String\n  " + nested("(concat \"x\" ", "s") + "\n[(length (f \"ab\"))]", "= [252]"},
      // A binding no later line reads gives its register back: a chain of
      // lets, however long, holds two values at a time; names read again
      // at the end, or by a closure, stay where they are.
      {"300 chained lets in a function",
       "def f [n: Int] -> Int\n" + repeated(300, "  let a# (+ n #)\n  let n (* a# 1)", "\n") + "\n  + n 0\n[(f 1)]",
       "= [44851]"},
      {"1000 chained lets in the entry",
       "let n 2\n" + repeated(1000, "let a# (+ n #)\nlet n (- a# 1)", "\n") + "\n[n]", "= [498502]"},
      {"300 lets of constants, two read at the end",
       "def f [k: Int] -> Int\n" + repeated(300, "  let c# #", "\n") + "\n  + c0 (+ c299 k)\n[(f 5)]", "= [304]"},
      {"lets read again at the end and by a closure",
       "def f [k: Int] -> Vector[Int]\n  let first (* k 3)\n  let g\n    fn [x]\n      + x first\n" +
           repeated(300, "  let s# (str (+ k #))\n  let k (length s#)", "\n") + "\n  [first k (g 1)]\n[(f 4)]",
       "= [[12 3 13]]"},
      // The expander's own `tmp` is read by its hygienic name.
      {"lets beside a macro's hygienic let",
       "macro add-tmp [x]\n  syntax\n    let tmp 100\n    + tmp x\nlet tmp 1\n" +
           repeated(300, "let a# (+ tmp #)\nlet tmp (- a# #)", "\n") + "\nadd-tmp (+ tmp 1)",
       "= 102"},
      {"aliases and shadowed names among the lets",
       "def f [n: Int] -> String\n  let keep n\n" +
           repeated(300, "  let b# n\n  let n (+ b# 1)\n  let t# (concat \"v\" (str n))", "\n") +
           "\n  concat t299 (str keep)\n[(f 10)]",
       "= [\"v31010\"]"},
      // A record's pairs are made in place: it needs its window and one
      // value's registers, its fields written in any order.
      {"a record of 100 fields written in reverse",
       "record Wide\n  label: String\n" + repeated(100, "  f#: Int", "\n") +
           "\ndef f [k: Int] -> Vector[Int]\n  let w\n    Wide\n" + reversedFields(100) +
           "      :label (str (* k 2))\n  [w.f0 w.f57 w.f99 (length w.label)]\n[(f 7)]",
       "= [[7 406 700 2]]"},
      // A pipe's steps each read only the value before: the same holds.
      {"a pipe whose steps change kinds",
       "def f [n: Int] -> Int\n  pipe n\n" + repeated(100, "    + #000\n    str\n    length", "\n") + "\n[(f 1)]",
       "= [5]"},
      {"strings in one arm, ints in the others",
       "def f [n: Int] -> String\n" + std::string("  if (= n 0)\n    \"zero\"\n") +
           repeated(300, "  elif (= (+ n 1) (+ # 1))\n    str (* # 2)", "\n") + "\n  else\n    \"many\"\n"
           "[(f 0) (f 17) (f 1000)]",
       "= [\"zero\" \"34\" \"many\"]"},
  };
  for (const auto& c : cases) {
    auto m = CompileFiles("main.tvn", filesOf({{"main.tvn", c.source}}));
    ASSERT_TRUE(m.has_value()) << c.what << ": " << m.error().text();
    bytecode::clearPreparedMetadata(*m);
    EXPECT_EQ(runEveryWay(*m, c.what).text, c.result) << c.what;
    // A register now holds values of several kinds in turn: every pass
    // set must leave the value as it is.
    auto build = [&c](const OptimiserPasses& passes) {
      auto built = CompileFiles("main.tvn", filesOf({{"main.tvn", c.source}}), {.passes = passes});
      EXPECT_TRUE(built.has_value()) << c.what << (built ? "" : built.error().text());
      if (!built) return bytecode::Module{};
      bytecode::clearPreparedMetadata(*built);
      return *built;
    };
    EXPECT_EQ(expectPassesAgree(build, c.what).reference.text, c.result) << c.what;
  }
}

// Messages name functions, cases and protocol methods as the source writes
// them: the module qualifier the compiler adds stays out of them.
// The native compiler itself takes these (no other compiler stands in):
// generic results and parameters of Vector, Dict, record and variant types
// of a type parameter, the empty `[]` for any Vector, and locals named like
// view tags read as themselves.
TEST(ControlPrograms, GenericsByStructureAndNamesByScope) {
  const std::string pick = "def pick<T> [d: Dict<T> k: String fallback: T] -> T\n  if (= (get d k) nil) fallback (get d k)\n";
  const std::string box = "record Box<T>\n  item: T\ndef unwrap<T> [b: Box<T>] -> T\n  b.item\n";
  const programCase cases[] = {
      {"a generic result read from a Dict of Vectors",
       pick + "def needs [g: Dict<Vector<String>> lib: String] -> Vector<String>\n  pick g lib []\n"
              "needs (assoc (dict) \"a\" [\"b\"]) \"a\"",
       "= [\"b\"]"},
      {"a generic record parameter",
       box + "def firsts [b: Box<Vector<Int>>] -> Vector<Int>\n  unwrap b\nlet b\n  Box\n    :item [1 2]\nfirsts b", "= [1 2]"},
      {"a generic variant parameter",
       "variant Maybe<T>\n  Some value: T\n  Nothing\ndef or-else<T> [m: Maybe<T> fallback: T] -> T\n  match m\n"
       "    Some v\n      v\n    Nothing\n      fallback\n"
       "def names [m: Maybe<Vector<String>>] -> Vector<String>\n  or-else m []\nnames (Some [\"a\"])",
       "= [\"a\"]"},
      {"a generic record of an empty and a full Vector",
       "record Pair<T>\n  a: T\n  b: T\ndef make [] -> Pair<Vector<String>>\n  Pair\n    :a []\n    :b [\"x\"]\nlet p (make)\np.b",
       "= [\"x\"]"},
      {"a Vector given for a generic record parameter", box + "unwrap [1]",
       "error: main.tvn:5:8: argument 1 to unwrap must be Box[T], got Vector[Int]"},
      {"a local br", "def f [br: Int] -> Int\n  br\nf 4", "= 4"},
      {"a local function named like a tag", "def f [] -> Int\n  let span\n    fn [x]\n      + x 1\n  span 2\n(f)", "= 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(runResolved(c.source), c.result) << c.what;
}

TEST(ControlPrograms, CompileMessagesNameDeclarationsAsWritten) {
  const std::string shape = "variant Shape\n  Circle r: Float\n  Dot\n\n";
  const programCase cases[] = {
      {"function arity", "def f [x: Int] -> Int\n  x\n\nf 1 2\n", "error: main.tvn:4:1: f expects 1 arguments, got 2"},
      {"payload binding",
       shape + "def area [s: Shape] -> Float\n  match s\n    Circle\n      1.0\n    Dot\n      0.0\n\narea Dot\n",
       "error: main.tvn:7:5: Circle requires a payload binding"},
      {"payload-less case",
       shape + "def area [s: Shape] -> Float\n  match s\n    Circle r\n      r\n    Dot d\n      0.0\n\narea Dot\n",
       "error: main.tvn:9:5: Dot has no payload"},
      {"duplicate match case",
       shape + "def area [s: Shape] -> Float\n  match s\n    Dot\n      1.0\n    Dot\n      0.0\n\narea Dot\n",
       "error: main.tvn:9:5: duplicate match case Dot"},
      {"constructor arity", shape + "Circle 1.0 2.0\n", "error: main.tvn:5:1: Circle expects one value"},
      {"constructor without payload", shape + "Dot 1\n", "error: main.tvn:5:1: Dot expects no values"},
      {"protocol method arity",
       "protocol Show\n  show [x] -> String\nimplement Show Int\n  show [x]\n    \"int\"\nshow 1 2\n",
       "error: main.tvn:6:1: show expects 1 arguments, got 2"},
  };
  for (const auto& c : cases) {
    std::string result = runResolved(c.source);
    EXPECT_EQ(result, c.result) << c.what;
  }
  // A function of another module is named as the caller writes it.
  auto module = CompileFiles("main.tvn", filesOf({{"main.tvn", "use \"lib\"\n\nlib.twice 1 2\n"},
                                                  {"lib.tvn", "export\n  twice\n\ndef twice [x: Int] -> Int\n  * x 2\n"}}));
  ASSERT_FALSE(module);
  EXPECT_EQ(module.error().text(), "main.tvn:3:1: lib.twice expects 1 arguments, got 2");
}

}  // namespace
}  // namespace tavrine::compiler::testing
