// The carried firmware beside the native compiler on the same programs:
// both accept (and the modules run to the same value) or both refuse (a
// reader problem on the same line). The firmware answers "B0001" only for
// constructs it does not compile, never with a wrong module.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <sstream>
#include <tuple>

#include "bytecode/vm/executor.h"
#include "compiler/application/application.h"
#include "compiler/compile.h"
#include "check/session/transformer_session.h"
#include "expander/transformer_session.h"
#include "phase0/syntax/reader.h"
#include "selfhostcompiler/selfhost.h"
#include "value/public_values.h"
#include "value/views.h"
#include "value/display.h"
#include "value/plain.h"

namespace tavrine::selfhost {
namespace {

// The one diagnostic code that turns a disagreement into a declined comparison: outsideSubset
// compares a failure's Detail code with it, and compareCompilers then answers Outside rather than
// Differs. Tests that need real coverage therefore have to ask for Same, because ruling out
// Differs alone still lets this code through.
constexpr std::string_view kOutsideSubset = "B0001";

// The native compiler as the command runs it: with the checking session's
// transformer session for procedural macros.
const bool kTransformerSessionInstalled = [] {
  // Runs while the program's static objects are initialised, so the services are installed before
  // a test body compiles its first macro. The bool exists to give the initialiser something to
  // store. The address of the services object is handed over, not a copy made here, so that object
  // has to outlive the compilations.
  expander::installDefaultExpansionServices(&check::checkingExpansionServices());
  return true;
}();

// The firmware has no optimiser, so its code runs more instructions than
// the native compiler's: both run under a budget far above the default,
// where only a value or a run-time error can differ.
bytecode::Limits comparisonLimits() {
  // Starts from the default limits and raises one field, so the remaining bounds, whatever they
  // are, stay the defaults for both compilers' modules.
  bytecode::Limits limits = bytecode::DefaultLimits();
  // The budget has to cover programs such as the tail recursion that counts down from 50000. If
  // the firmware's longer code ran out here while the native code finished, the two outcome
  // strings would differ although both modules are right.
  limits.MaxInstructions = 50000000;
  return limits;
}

// The value of a module's entry as JSON, or the run's failure with its
// line and column.
std::string runOutcome(bytecode::Module module) {
  // The module is a by-value parameter and is moved into the run. compareCompilers passes the
  // dereferenced result, so its own copy stays usable after the call.
  auto result = bytecode::ExecuteWithHost(comparisonLimits(), nullptr, std::move(module));
  // A run-time error is spelled out field by field because its path, line and column are part of
  // what must agree. Two modules that fail with one message at different columns yield different
  // strings, and compareCompilers reports them as Differs.
  if (!result && result.error().runtime) {
    const value::RuntimeError& e = *result.error().runtime;
    return "run failed at " + e.path + ":" + std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.message;
  }
  // Failures that carry no run-time error have no place to print, so their general text stands for
  // them. This test has to follow the one above, which would otherwise lose the place.
  if (!result) return "run failed: " + result.error().text();
  // Values are compared as JSON text, which makes the comparison a plain string equality and lets
  // tests pin an expected result such as [0 1 2 3] directly.
  return value::stringifyValue(value::jsonValue(*result));
}

// Recognises the firmware's refusal of a construct. A failure need not be a compile error and a
// compile error need not have a Detail, so both are checked before the code is read; a failure
// lacking either counts as an ordinary refusal.
bool outsideSubset(const compiler::Failure& f) {
  const compiler::Error* e = f.compileError();
  return e && e->Detail && e->Detail->code == kOutsideSubset;
}

// Same covers two situations: both compilers accept and the outcomes match, run-time failures
// included, or both refuse compatibly. Outside means the firmware answered with the subset code,
// whatever the native compiler said. Differs is what remains, and it is the one the tests treat as
// an error.
enum class verdict { Same, Outside, Differs };

// The explanation depends on the outcome. For Same it is the common outcome, or the native error
// text when both refused; for Outside it is the firmware's error text; for Differs it names both
// sides. Several tests read it to tell an agreed value from an agreed refusal, so its wording
// matters to them.
struct comparison {
  verdict outcome;
  std::string explanation;
};

// Declared ahead because compareCompilers needs it for programs with an app declaration, while the
// definition stands further down beside the application tests.
std::string applicationOutcome(const compiler::Expected<compiler::CompiledApplication>& app);

// Places in a text without their columns: the firmware's locations carry
// lines only.
std::string linesOnly(const std::string& text) {
  // The first group keeps the file's ending and the line, and the replacement puts back a single
  // colon. A text starting main.tvn:3:10: becomes main.tvn:3:, and a text with no such place
  // passes through unchanged. The expression is static so that it is built once rather than per
  // call.
  static const std::regex place(R"((\.tvn:[0-9]+):[0-9]+:)");
  return std::regex_replace(text, place, "$1:");
}

// Gives the verdict most of the tests rest on. The checks run from the most specific to the least:
// the firmware stepping aside, then an application, then both accepting, then both refusing, and
// at last one accepting alone. Each step returns, so a later one may rely on the earlier ones not
// holding. The order therefore can't be changed freely.
comparison compareCompilers(const std::string& entry, const compiler::SourceFiles& files) {
  // The native compiler runs first and on the same file map, but its result is not looked at until
  // the firmware has had the chance to step aside.
  auto native = compiler::CompileFiles(entry, files);
  auto selfHosted = CompileFilesEntry(entry, files, "");
  // This comes before any use of the native result, so a program the firmware declines is Outside
  // even when the native compiler refuses it as well. TheCorpusAgreesOrIsOutside separates those
  // two situations afterwards with nativeAccepts.
  if (!selfHosted && outsideSubset(selfHosted.error())) return {verdict::Outside, selfHosted.error().text()};
  // The firmware lowers an `app` declaration on the plain road too; the
  // native compiler lowers it only on the application road.
  if (selfHosted && selfHosted->Application) {
    // Both sides are compiled again on the application road, and the plain results from above are
    // dropped. Columns are removed from both strings before they are compared. If both roads
    // refuse with the same text, the strings match too and the verdict is Same with an explanation
    // that begins with "refused: ".
    std::string want = linesOnly(applicationOutcome(compiler::CompileApplicationFilesContext(Cancellation(), entry, files)));
    std::string got = linesOnly(applicationOutcome(CompileApplicationFiles(entry, files)));
    if (want == got) return {verdict::Same, want};
    return {verdict::Differs, "native " + want + ", self-hosted " + got};
  }
  if (native && selfHosted) {
    // Equality of the strings decides, so a program that fails in both runs at the same place with
    // the same message agrees. The case "a run-time failure" in kAccepted, which takes the first
    // item of an empty vector, relies on that.
    std::string want = runOutcome(*native), got = runOutcome(*selfHosted);
    if (want == got) return {verdict::Same, want};
    return {verdict::Differs, "native " + want + ", self-hosted " + got};
  }
  if (!native && !selfHosted) {
    // Either pointer may be null, because a refusal need not be a compile error. The code below
    // reads n only after testing it, and treats a null s as a mismatch when a reader problem is
    // expected.
    const compiler::Error* n = native.error().compileError();
    const compiler::Error* s = selfHosted.error().compileError();
    // The native compiler's errors carry no code: its error is the
    // reader's when the reader's first problem in that file says it.
    const phase0::Diagnostic* reader = nullptr;
    // Kept outside the block that fills it because reader points into its diagnostics. Declared
    // inside, the parse result would be gone by the time the code and message are compared.
    std::optional<phase0::ParseResult> parsed;
    if (n)
      if (auto file = files.find(n->Path); file != files.end()) {
        // The file named by the native error is read again, and its first diagnostic is compared
        // by message. A match shows that the native refusal came from the reader; otherwise reader
        // stays null and the refusal is taken to come from a later stage.
        parsed = phase0::Parse(file->second);
        if (!parsed->diagnostics.empty() && parsed->diagnostics.front().message == n->Message)
          reader = &parsed->diagnostics.front();
      }
    // For a reader problem the firmware has to give the same path, line, code and message. The
    // column is left out of the test. The expected code is taken from the fresh parse, since the
    // native error has none to offer.
    if (reader && (!s || !s->Detail || s->Path != n->Path || s->Line != n->Line || s->Detail->code != reader->code ||
                   s->Message != n->Message))
      return {verdict::Differs, "native " + native.error().text() + ", self-hosted " + selfHosted.error().text()};
    // Two refusals for other reasons count as agreement even if their messages differ. Tests that
    // care about the wording, such as those for macro errors, compare the texts themselves instead
    // of relying on this verdict.
    return {verdict::Same, native.error().text()};
  }
  // By now exactly one compiler has accepted, as the cases of two acceptances and two refusals
  // have returned above. The text of the one that refused is reported, since the other has no
  // error.
  if (native) return {verdict::Differs, "only the native compiler accepts: " + selfHosted.error().text()};
  return {verdict::Differs, "only the self-hosted compiler accepts; native: " + native.error().text()};
}

// One self-contained program: source becomes the whole text of main.tvn, and what is the label
// printed when an expectation fails. Both are string literals, so the tables can be constant
// arrays without owning anything.
struct programCase {
  const char* what;
  const char* source;
};

// Programs of the subset the firmware compiles, each accepted by both. (An
// asynchronous function's body fails if it runs: calling one only makes
// its task.)
const programCase kAccepted[] = {
    {"arithmetic", "def square [x: Int] -> Int\n  * x x\n\n[(square 12) (+ 1 (* 2 3)) (- 10 4) (/ 7 2) (% 7 3) (+ 1.5 2.25)]\n"},
    {"comparisons", "[(< 1 2) (<= 2 2) (> 1 2) (>= 3 2) (= \"a\" \"a\") (!= 1 2) (not true)]\n"},
    {"strings", "let s \"Hello, World\"\n[(concat s \"!\" \"?\") (str 42) (length \"h\u00e9llo\") (slice s 0 5) (upper s) (lower s)"
                " (trim \"  x \") (split \"a,b\" \",\") (join [\"a\" \"b\"] \"-\") (contains? s \"World\") (replace s \"o\" \"0\")]\n"},
    {"escapes and braces", "[\"tab\\there\" \"quote \\\" and \\\\\" \"{{braces}}\" \"# not a comment\"] # a comment\n"},
    {"conditional chains",
     "def sign [n: Int] -> String\n  if (< n 0)\n    \"negative\"\n  elif (= n 0)\n    \"zero\"\n  else\n    \"positive\"\n\n"
     "[(sign -3) (sign 0) (sign 5) (if true 1 2)]\n"},
    {"and and or stop early", "[(and true false) (and false (< (first []) 1)) (or true (< (first []) 1)) (or false true)]\n"},
    {"let forms",
     "def f [x: Int] -> Int\n  let y (+ x 1)\n  let z\n    * y 2\n  + y z\n\n"
     "def g [x: Int] -> Int\n  if (> x 0)\n    let y (* x 10)\n      + y 1\n    0\n\n[(f 1) (g 2) (g -1)]\n"},
    {"closures and captures",
     "def adder [n: Int]\n  fn [x]\n    + x n\n\n"
     "def twice [f x]\n  f (f x)\n\n"
     "let base 10\nlet add-base\n  fn [x]\n    let nested\n      fn [y]\n        + (+ x y) base\n    nested 1\n"
     "let add5 (adder 5)\n[(twice add5 1) (add-base 2) (map add5 [1 2 3]) (filter (adder 0) [])]\n"},
    {"collections",
     "def evens [xs]\n  filter even? xs\n\ndef even? [n: Int] -> Bool\n  = (% n 2) 0\n\n"
     "def total [xs]\n  reduce add 0 xs\n\ndef add [a b]\n  + a b\n\n"
     "let d (assoc (dict) \"k\" 1)\n"
     "[(evens (range 0 10)) (total [1 2 3]) (get d \"k\") (get [4 5] 1) (first [7 8]) (rest [7 8]) (append [1] 2)"
     " (vector.concat [1] [2 3]) (vector.replace [1 2 3] 1 9) (empty? []) (length [1 2]) (nil? nil)]\n"},
    {"deep tail recursion",
     "def count-down [n: Int acc: Int] -> Int\n  if (= n 0)\n    acc\n    count-down (- n 1) (+ acc 1)\n\ncount-down 50000 0\n"},
    {"recursion", "def fib [n: Int] -> Int\n  if (< n 2)\n    n\n    + (fib (- n 1)) (fib (- n 2))\n\nfib 15\n"},
    {"a crlf text", "def one []\r\n  1\r\n\r\n[(one) 2]\r\n"},
    {"records, with and field paths",
     "record P\n  x: Int\n  y: Int\n\n"
     "def moved [p: P] -> P\n  with p\n    :x (+ p.x 1)\n\n"
     "let p\n  P\n    :y 2\n    :x 1\n[(moved p) p.y (get (moved p) \"x\")]\n"},
    {"variants and match",
     "variant Shape\n  Dot\n  Circle radius: Int\n\n"
     "def area [s: Shape] -> Int\n  match s\n    Dot\n      0\n    Circle r\n      * r r\n\n"
     "def named [s: Shape] -> String\n  let n\n    match s\n      Circle r\n        \"circle\"\n      Dot\n        \"dot\"\n  concat n \"!\"\n\n"
     "[(area (Circle 3)) (area Dot) (named Dot) (named (Circle 1)) Dot]\n"},
    {"results and ?",
     "def half [n: Int]\n  if (= (% n 2) 0)\n    Ok (/ n 2)\n    Error \"odd\"\n\n"
     "def quarter [n: Int]\n  let h (? (half n))\n  half h\n\n"
     "def shown [r]\n  match r\n    Ok v\n      str v\n    Error e\n      e\n\n"
     "[(quarter 8) (quarter 6) (quarter 3) (shown (quarter 8)) (shown (half 1))]\n"},
    {"a run-time failure", "def head [xs]\n  first xs\n\nhead []\n"},
    {"interpolation",
     "let n 1\nlet s \"x\"\n"
     "[\"n is {n}\" \"{s}{s}\" \"sum {+ n 2}!\" \"{{literal}} {n}\" \"nested {concat \"a\" (str n)}\""
     " \"v {[1 2]} {nil} {true} {1.5}\" \"escaped {concat \\\"q\\\" s}\" \"outer {concat \"in {n}\" s}\"]\n"},
    {"multiline strings",
     "let s\n  \"\"\"\n  first line # kept\n    indented\n\n  last\n  \"\"\"\n"
     "def text []\n  \"\"\"\n  one\n  \"\"\"\n\n[s (length s) (text)]\n"},
    {"numbers", "[1e3 2.5E-2 .5 -.5 -3 1.0 0.25 007 -0 1.5e+2 123456789012345678]\n"},
    {"dict child lines",
     "def two []\n  2\n\nlet d\n  dict\n    :a 1\n    :b\n      + 1 (call two)\n    :c [\"x\"]\n"
     "let f\n  fn []\n    8\n[(get d \"a\") (get d \"b\") d (call f) (length (dict))]\n"},
    {"pipes",
     "def inc [x]\n  + x 1\n\ndef times [x y]\n  * x y\n\ndef f [x]\n  pipe x\n    inc\n    times 2\n\n"
     "let a\n  pipe 1\n    inc\n    times 3\n    + 10\nlet b\n  pipe\n    + 1 1\n    inc\n"
     "let c\n  pipe [1 2]\n    append 3\n    length\n[a b c (f 4)]\n"},
    {"for over values",
     "let n 10\nlet ys\n  for x in [1 2 3]\n    let y (* x n)\n    + y 1\n"
     "def labels [xs]\n  for x in xs\n    concat \"#\" (str x)\n\n[ys (labels [4 5]) (labels [])]\n"},
    {"generic records, variants and functions",
     "record Box [T]\n  value: T\n\nvariant Maybe [T]\n  Some value: T\n  Nothing\n\n"
     "def unwrap [m: Maybe[Int]] -> Int\n  match m\n    Some v\n      v\n    Nothing\n      0\n\n"
     "def id<T> [x: T] -> T\n  x\n\nlet b\n  Box\n    :value 5\n[b b.value (unwrap (Some 3)) (unwrap Nothing) (id 4)]\n"},
    {"constants",
     "const base 10\nconst twice (* base 2)\nconst listed\n  [base twice]\n"
     "const add\n  fn [x]\n    + x base\n\ndef scaled [x]\n  * x twice\n\n"
     "[base twice listed (scaled 2) (add 1) (map add [1 2])]\n"},
    {"asynchronous functions and host tasks",
     "async def arguments [] -> Result[Vector[String], String]\n  await call argv.read\n\n"
     "async def twice [x: Int]\n  let a (await (call arguments))\n  Ok (* x 2)\n\n"
     "async def read [path: String]\n  await fs.read path\n\n"
     "def later [x: Int]\n  twice x\n\n"
     "[(length [(later 2) (read \"a\") (call arguments)]) (later 1)]\n"},
    {"asynchronous closures",
     "async def read [path: String]\n  await fs.read path\n\n"
     "def later [f x]\n  f x\n\n"
     "async def run [x: Int]\n  let step\n    async fn [y]\n      let r (await (read \"a\"))\n      Ok (+ y x)\n"
     "  await (step 1)\n\n"
     "let twice\n  async fn [x]\n    Ok (* x (first []))\nlet zero\n  async fn []\n    let never (first [])\n    await (read \"b\")\n"
     "let wrapped\n  fn [y]\n    async fn [z]\n      await (read (concat z y))\nlet inner (wrapped \"c\")\n"
     "[(length [(twice 1) (call zero) (later twice 2) (inner \"d\") (run 3)])]\n"},
    {"conditional chains as values",
     "def f [n: Int]\n  let x\n    if (> n 0)\n      \"pos\"\n    elif (= n 0)\n      \"zero\"\n    else\n      \"neg\"\n  x\n\n"
     "let d\n  dict\n    :a\n      if false\n        1\n      else\n        2\n"
     "let v\n  vector\n    if false\n      1\n    elif true\n      2\n    else\n      3\n"
     "[(f 1) (f 0) (f -1) d v]\n"},
    {"vector patterns",
     "def sum [[a b]]\n  + a b\n\ndef around [x [a b: Int] y]\n  [x a b y]\n\n"
     "def adder [[a b]]\n  fn [c]\n    + a (+ b c)\n\n"
     "let [p q] [1 2]\nlet add (adder [1 2])\nlet shown\n  fn [[k v]]\n    concat k \"=\" (str v)\n"
     "let z\n  let [m n]\n    vector 3 4\n    * m n\n"
     "[(sum [1 2]) (around 0 [1 2] 3) (add 10) p q (map shown [[\"a\" 1] [\"b\" 2]]) z]\n"},
    {"a local fn's name bound again", "let add\n  fn [a b]\n    + a b\nlet three (add 1 2)\nlet add 5\n[add three]\n"},
    {"a let and a parameter shadow builtins at the head",
     "let lower\n  fn [a b]\n    concat a b\nlet upper\n  fn [s]\n    concat s \"!\"\n"
     "def apply [first xs]\n  first xs\n\n[(lower \"A\" \"B\") (upper \"x\") (apply length [1 2]) (lower \"c\" \"d\")]\n"},
    {"a generic record's implementation", "record Box [T]\n  value: T\n\nprotocol Describe\n  describe [x] -> String\n\n"
     "implement Describe Box\n  describe [b]\n    concat \"box \" (str b.value)\n\ndef f [x]\n  describe x\n\n"
     "let b\n  Box\n    :value 3\n[(describe b) (f b)]\n"},
    {"a missing key of a typed dictionary",
     "def scores [] -> Dict[Int]\n  dict\n    :a 1\n\nlet d (scores)\nlet z (get d \"z\")\n[z (nil? z) (+ (get d \"a\") 1)]\n"},
    {"a vector pattern longer than its vector", "def f [[a b]]\n  b\n\nf [1]\n"},
    {"json and terminal drawings",
     "let v (json.parse \"[1, [true, \\\"a\\\"]]\")\n"
     "[v (json.stringify [1 \"a\" nil]) (json.parse \"[\") (text 1 2 \"hi\" \"red\") (glyph 0 0 \"x\" \"blue\") (cursor 3 4)]\n"},
    {"child lines as arguments",
     "def area [w: Int h: Int] -> Int\n  *\n    w\n    h\n\n"
     "def wrapped [x]\n  Ok\n    + x 1\n\n"
     "let ys\n  map\n    fn [x]\n      * x 10\n    [1 2]\n"
     "[(area 3 4) (wrapped 1) ys (concat \"a\" (str (area 1 2)))]\n"},
    {"builtins as values",
     "let add +\n[(reduce + 0 [1 2 3]) (map str [1 2]) (add 2 3) (filter empty? [[] [1]]) (reduce * 1 [2 5])]\n"},
    {"match arms of several lines",
     "def shown [r]\n  match r\n    Ok v\n      let doubled (* v 2)\n      let text (str doubled)\n      concat \"ok \" text\n"
     "    Error e\n      let n (length e)\n      concat e \"/\" (str n)\n\n"
     "[(shown (Ok 4)) (shown (Error \"bad\"))]\n"},
    {"the ends of the Int range", "[9223372036854775807 -9223372036854775808 1000000000000000000 0999999999999999999]\n"},
    {"an overflow at run time", "+ 9223372036854775807 1\n"},
    {"nested record values and cases as values",
     "record Point\n  x: Int\n\nrecord Shape\n  origin: Point\n\nvariant Msg\n  Add\n  Typed text: String\n\n"
     "let s\n  Shape\n    :origin\n      Point\n        :x 5\nlet moved\n  with s\n    :origin\n      Point\n        :x 6\n"
     "[s.origin.x moved.origin.x (map Typed [\"a\" \"b\"]) Add]\n"},
    {"protocols",
     "protocol Describe\n  describe [x] -> String\n  weight [x] -> Int\n\n"
     "record P\n  a: Int\n\nvariant Shape\n  Dot\n  Circle r: Int\n\n"
     "implement Describe Int\n  describe [x]\n    concat \"the number \" (str x)\n  weight [x]\n    x\n\n"
     "implement Describe P\n  describe [p]\n    \"a p\"\n  weight [p]\n    p.a\n\n"
     "implement Describe Shape\n  describe [s]\n    \"a shape\"\n  weight [s]\n    0\n\n"
     "def f [x]\n  describe x\n\nlet p\n  P\n    :a 4\n"
     "[(f 7) (f p) (f Dot) (weight p) (weight 3)]\n"},
    {"a protocol without implementations",
     "protocol Sized\n  size [x] -> Int\n\ndef f [x]\n  size x\n\nf 1\n"},
    {"a protocol method of a type without one",
     "protocol Sized\n  size [x] -> Int\n\nimplement Sized Int\n  size [x]\n    x\n\ndef f [x]\n  size x\n\n[(f 1) (f \"a\")]\n"},
    {"dictionaries with with and text of several bytes",
     "def long? [w]\n  > (length w) 1\n\nlet d (assoc (dict) \"a\" 1)\nlet e\n  with d\n    :b 2\n    :a 3\n"
     "[e (get e \"b\") (upper \"\u00e9t\u00e9\") (slice \"h\u00e9llo\" 1 3) (split \"\u00e9-\u00e8\" \"-\") (length \"\u65e5\u672c\")"
     " (reduce + 0 (map length (filter long? [\"ab\" \"c\" \"def\"])))]\n"},
    {"a failing constant", "const bad (first [])\n\ndef f []\n  1\n\nf\n"},
    {"merges and checked conversions",
     "let a (assoc (dict) \"x\" 1)\nlet b (assoc (dict) \"y\" 2)\n"
     "[(dict.merge a b) (int.try \"12\") (int.try \"x\") (float.try \"1.5\") (float.try \"\")]\n"},
    {"vector child lines", "let v\n  vector 1 2\n    + 1 2\n    concat \"a\" \"b\"\n[v (vector 4)]\n"},
    {"literals", "[nil true false (nil? nil) (= true (not false))]\n"},
    {"counts beside runs of views",
     "def items [n: Int] -> Views\n  views\n    span \"a\"\n\ndef count [items: Vector] -> Int\n  length items\n\n"
     "def names [] -> Vector[String]\n  [\"a\" \"b\"]\n\n"
     "let v (items 1)\nlet v [1 2 3]\n[(count [1 2]) (length (call names)) (length v) (length \"abc\") (empty? (dict))]\n"},
    {"annotated types",
     "def f [xs: Vector[Int] d: Dict<String, Vector<Int>>] -> Vector<Int>\n  xs\n\n"
     "def id [T] [x: T] -> T\n  x\n\n[(f [1] (dict)) (id 3)]\n"},
};

// Functions longer than the firmware's code chunks, whose jumps are patched
// into chunks already full.
TEST(Differential, LongFunctionsCompileToTheSameValues) {
  // The text declares g, which adds one, and opens f. The lines appended next become the body of
  // f, so the two leading spaces in them are part of the program's structure.
  std::string lines = "def g [x: Int] -> Int\n  + x 1\n\ndef f [x: Int] -> Int\n";
  // Adds 150 calls whose results are dropped. They change nothing about the value of f; their
  // purpose is the amount of code that stands before the conditional whose jumps are being tested.
  for (int i = 0; i < 150; ++i) lines += "  g (+ x " + std::to_string(i) + ")\n";
  // The conditional closes f, so its branch gives the value: g x for a positive x, 7 for zero and
  // 8 below zero. The same string then opens h with the first branch of its long chain.
  lines += "  if (> x 0)\n    g x\n  elif (= x 0)\n    7\n  else\n    8\n\ndef h [n: Int] -> String\n  if (= n 0)\n    \"zero\"\n";
  // The loop adds branches for 1 to 79. Each branch that is taken has to jump past all those that
  // follow it, so early branches produce the longest forward jumps.
  for (int i = 1; i < 80; ++i) lines += "  elif (= n " + std::to_string(i) + ")\n    \"n" + std::to_string(i) + "\"\n";
  // The arguments pick the ends and the middle of the chain: 0 takes the first branch, 41 one in
  // the middle, 79 the last elif and 80 the else.
  lines += "  else\n    \"many\"\n\n[(f 1) (f 0) (f -1) (h 0) (h 41) (h 79) (h 80)]\n";
  comparison got = compareCompilers("main.tvn", {{"main.tvn", lines}});
  EXPECT_EQ(got.outcome, verdict::Same) << got.explanation;
  // Worked out by hand: f 1 takes the first branch and gives g 1, which is 2; f 0 gives 7 and f -1
  // gives 8; the rest are the branch texts of h. Pinning the value also rules out that Same came
  // from two matching refusals.
  EXPECT_EQ(got.explanation, "[2 7 8 \"zero\" \"n41\" \"n79\" \"many\"]");
}

// A parameter after a vector pattern is the argument in its place, not one
// of the registers the pattern's names take.
TEST(Differential, ParametersAfterAVectorPatternKeepTheirArguments) {
  // The same parameter list is tried on a declared function and on a local fn, so that both forms
  // of function are covered.
  const char* programs[] = {
      "def around [x [a b: Int] y]\n  [x a b y]\n\naround 0 [1 2] 3\n",
      "let around\n  fn [x [a b] y]\n    [x a b y]\naround 0 [1 2] 3\n",
  };
  for (const char* source : programs) {
    comparison got = compareCompilers("main.tvn", {{"main.tvn", source}});
    EXPECT_EQ(got.outcome, verdict::Same) << got.explanation;
    // With 0, [1 2] and 3 as arguments, x is 0, the pattern binds a to 1 and b to 2, and y has to
    // be 3. If y were read from a register belonging to the pattern, the last item would be a
    // different number.
    EXPECT_EQ(got.explanation, "[0 1 2 3]") << source;
  }
}

// Programs both refuse; reader problems on the same line.
const programCase kRefused[] = {
    {"a tab in indentation", "def f []\n\t1\nf\n"},
    {"an unclosed string", "let a 1\nlet b \"open\n+ a b\n"},
    {"an unexpected closing delimiter", "let a 1\n+ a 2)\n"},
    {"an unclosed delimiter", "let a (+ 1 2\na\n"},
    {"terms run together", "let a 1\n+ a(2)\n"},
    {"an indented first line", "  1\n"},
    {"exponent without digits", "let a 1e\na\n"},
    {"an unclosed interpolation", "let x 1\n\"open {x\"\n"},
    {"an empty interpolation", "let x 1\n\"x {} y\"\n"},
    {"an unescaped closing brace", "let x 1\n\"a } b\"\n"},
    {"an unknown escape", "let x 1\n\"a \\q\"\n"},
    {"a problem inside an interpolation", "let x 1\n\"a {x)} b\"\n"},
    {"an unclosed multiline string", "let x 1\nlet s\n  \"\"\"\n  text\n"},
    {"multiline content left of its delimiter", "let s\n  \"\"\"\n text\n  \"\"\"\ns\n"},
    {"a tab inside a multiline string comes first", "let a (\nlet s\n  \"\"\"\n\tx\n  \"\"\"\n"},
    {"a dot without a name", "let a 1\nlet b a.\n"},
    {"an annotation without a type", "def f [x:]\n  x\n"},
    {"an arrow without a type", "def f [x] ->\n  x\n"},
    {"an unexpected token", "let a 1\nlet b {\n"},
    {"a comma", "let a 1\n[a,a]\n"},
    {"a lone colon", "let a 1\nlet b :\n"},
    {"two dots", "let a 1\nlet b ..\n"},
    {"generic parameters that are not names", "def f<1> [x]\n  x\n"},
    {"an unclosed generic parameter list", "def f<T [x]\n  x\n"},
    {"a type argument list without a comma", "def f [x: Dict<String Int>]\n  x\n"},
    {"a type argument list closed by a bracket", "def f [x: Vector<Int]]\n  x\n"},
    {"an empty type argument", "def f [x: Vector<>]\n  x\n"},
    {"a dict with a field twice", "let d\n  dict\n    :a 1\n    :a 2\nd\n"},
    {"a dict line without a name", "let d\n  dict\n    a 1\nd\n"},
    {"a call with an argument", "def f []\n  1\n\ncall f 1\n"},
    {"a pipe without steps", "let a\n  pipe\n    1\na\n"},
    {"a pipe step that is not a call", "let a\n  pipe 1\n    (+ 1)\na\n"},
    {"for without in", "let ys\n  for x of [1 2]\n    x\nys\n"},
    {"a constant without a value", "const c\n1\n"},
    {"a constant twice", "const c 1\nconst c 2\nc\n"},
    {"an unknown name", "def f [x]\n  + x y\n\nf 1\n"},
    {"a call with too many arguments", "def f [x]\n  x\n\nf 1 2\n"},
    {"an await in a plain fn inside an async fn",
     "let f\n  async fn [x]\n    let g\n      fn [y]\n        await (fs.read y)\n    g x\nf\n"},
    {"async before something other than fn", "let f\n  async [x]\n    1\nf\n"},
    {"an elif chain without else", "def f [n: Int]\n  if (> n 0)\n    1\n  elif (= n 0)\n    2\n\nf 1\n"},
    {"an else of two branches", "def f [n: Int]\n  if (> n 0)\n    1\n  else\n    2\n    3\n\nf 1\n"},
    {"an elif without a condition", "def f [n: Int]\n  if (> n 0)\n    1\n  elif\n    2\n  else\n    3\n\nf 1\n"},
    {"an else after an if of two branches", "def f [n: Int]\n  if (> n 0)\n    1\n    2\n  else\n    3\n\nf 1\n"},
    {"a chain problem nested before one of its block",
     "def f [n]\n  else\n    1\n\ndef g [m]\n  let y\n    elif true\n      2\n  y\n\nf 1\n"},
    {"a chain problem after a term problem", "def f [n: Int]\n  elif (> n 0)\n    1\n\nlet x (+ 1\n"},
    {"a vector pattern over an Int", "let [a b] 5\na\n"},
    {"an async function given to map", "async def read [p: String]\n  await fs.read p\n\nlength (map read [\"a\"])\n"},
    {"an async fn line given to map", "let xs\n  map\n    async fn [x]\n      Ok x\n    [1 2]\nlength xs\n"},
    {"an async function given to reduce", "async def add [a b]\n  Ok 1\n\nreduce add 0 [1]\n"},
    {"a style class name beyond ASCII", "def v []\n  styles\n    style caf\u00e9\n      padding 4\n\nv\n"},
    {"a local async fn given to map", "let f\n  async fn [x]\n    Ok x\nlength (map f [1 2])\n"},
    {"a local async fn given to filter", "def keep [xs]\n  let f\n    async fn [x]\n      Ok true\n  filter f xs\n\nkeep [1]\n"},
    {"a local async fn given to reduce", "let add\n  async fn [a b]\n    Ok a\nreduce add 0 [1]\n"},
    {"a local async fn given to map from a closure",
     "let f\n  async fn [x]\n    Ok x\nlet g\n  fn [xs]\n    map f xs\nlength (g [1])\n"},
    {"a local async fn passed on by another name", "let f\n  async fn [x]\n    Ok x\nlet h f\nlength (map h [1])\n"},
    {"a call of a local fn with too few arguments", "let add\n  fn [a b]\n    + a b\nadd 1\n"},
    {"call of a local fn of one parameter", "let f\n  fn [x]\n    x\ncall f\n"},
    {"a keyed for of a literal body", "let xs\n  for x in [1 2] :key x\n    7\nxs\n"},
    {"a keyed for of a Bool key", "let xs\n  for x in [1 2] :key true\n    views\nxs\n"},
    {"an empty vector pattern", "def f [[]]\n  1\n\nf []\n"},
    // A run of views is held as one element per child (a `when` is one)
    // and counted flattened on the checking road: the native compiler
    // refuses to count it, so the firmware must not compile the count.
    {"length of a views form", "length\n  views\n    span \"a\"\n    span \"b\"\n"},
    {"length of a call of a function of Views",
     "def items [n: Int] -> Views\n  views\n    span \"a\"\n    when (> n 0)\n      span \"b\"\n      span \"c\"\n\n"
     "length (items 1)\n"},
    {"empty? of a let of a views form", "let v\n  views\n    span \"a\"\nempty? v\n"},
    {"length of a let of a call of a function of Views",
     "def items [] -> Views\n  views\n    span \"a\"\n\ndef f [] -> Int\n  let v (call items)\n  length v\n\ncall f\n"},
    {"length of a Views parameter of a fn", "let f\n  fn [v: Views]\n    length v\nf\n  views\n    span \"a\"\n"},
    {"length of a function's parameter of Views", "def count [v: Views] -> Int\n  length v\n\ncount\n  views\n    span \"a\"\n"},
    {"length of an if of two runs of views",
     "def items [n: Int] -> Views\n  views\n    span \"a\"\n\nlength (if true (items 1) (items 2))\n"},
    {"length as a pipe step of a run of views",
     "def items [n: Int] -> Views\n  views\n    span \"a\"\n\npipe (items 1)\n  length\n"},
};

// Constructs outside the subset: the firmware says so instead of compiling.
const programCase kOutside[] = {
    {"a match with a wildcard", "variant Shape\n  Dot\n  Line\n\nmatch Dot\n  Dot\n    1\n  _\n    2\n"},
    {"a program's own transformer the native check refuses",
     "macro m [body: Syntax] -> Syntax\n  expand\n    if false\n      + body 1\n      body\n\nm 1\n"},
    {"a program's own transformer that recurses",
     "syntax\n  def again [x: Syntax] -> Syntax\n    again x\n\nmacro m [body: Syntax] -> Syntax\n  expand\n    again body\n\nm\n  1\n"},
    {"a syntax block function declared twice",
     "syntax\n  def h [x: Syntax] -> Syntax\n    x\n  def h [x: Syntax] -> Syntax\n    x\n\nmacro m [b: Syntax] -> Syntax\n  expand\n    h b\n\nm\n  1\n"},
    {"a program's own transformer reading where a value was made",
     "macro m [a: Syntax] -> Syntax\n  expand\n    if (= (syntax.text a) \"x\")\n      syntax.literal a (get (syntax.span a) \"start-line\")\n"
     "      syntax\n        2\n\nm x\n"},
    {"a program's own transformer that fails as it runs",
     "macro m [body: Syntax] -> Syntax\n  expand\n    first (syntax.sequence body)\n\nm 1\n"},
    {"a rule template escape of a number", "macro q\n  rules\n    rule [x]\n      syntax\n        + 1 (unsyntax 5)\n\nq 1\n"},
    {"a rule template escape that fails as it runs",
     "macro q\n  rules\n    rule [x xs ...]\n      syntax\n        + 1 (unsyntax (first (syntax.sequence xs)))\n\nq 1\n"},
    {"a style block the native compiler refuses", "def v []\n  div\n    :style\n      color red\n      color blue\n    \"x\"\n\nv\n"},
};

// Runs kAccepted through compareCompilers. The checks are EXPECTs, so one failing program doesn't
// hide the results of those after it.
TEST(Differential, TheSubsetCompilesToTheSameValues) {
  for (const auto& c : kAccepted) {
    comparison got = compareCompilers("main.tvn", {{"main.tvn", c.source}});
    // Asking for Same, not merely for something other than Differs, keeps these programs inside
    // the subset: an answer of B0001 fails here as well.
    EXPECT_EQ(got.outcome, verdict::Same) << c.what << ": " << got.explanation;
    // Same alone would also hold if both compilers refused. In that case the explanation is the
    // native error text, which opens with the file's name, whereas an agreed run-time failure
    // opens with "run failed at" and so still passes.
    EXPECT_FALSE(got.explanation.starts_with("main.tvn:")) << c.what << " was refused: " << got.explanation;
  }
}

// Programs that fail when run, each at a place inside its line: both
// compilers' code names the same line and column, that of the operation
// that fails, however deep its operands reach.
const programCase kFailingRuns[] = {
    {"division by zero inside an expression", "let a 1\n[a (+ a (* 2 (/ 6 (- a 1))))]\n"},
    {"a failing get", "let xs [1 2]\nlet n (+ 1 (get xs 5))\nn\n"},
    {"an argument error in a nested call", "def shout [s]\n  concat \"!\" (upper s)\n\ndef pick [d]\n  get d \"k\"\n\n[1 (shout (pick (assoc (dict) \"k\" 3)))]\n"},
    {"a failure inside a closure", "let f\n  fn [x]\n    + 1 (/ x 0)\n[0 (map f [1 2])]\n"},
    {"a parameter named like a captured name", "let x 1\nlet f\n  fn [x]\n    / 6 (- x 2)\n[(f 3) (f 2)]\n"},
    {"a failing operand of a child line", "def f [x]\n  vector 1\n    + 1 (first x)\n\nf []\n"},
    {"an item of a vector pattern", "def f [[a b]]\n  b\n\n[2 (f [1])]\n"},
};

// Checks two things for each program in kFailingRuns: that both modules fail with an identical
// text, column included, and that the column is a meaningful one.
TEST(Differential, RunTimeFailuresArePlacedAlike) {
  // Anchored at the start and fixed to main.tvn, with the column as its one group. An outcome that
  // is a value, a refusal or a failure without a place doesn't match.
  static const std::regex placed(R"(^run failed at main\.tvn:[0-9]+:([0-9]+): )");
  for (const auto& c : kFailingRuns) {
    comparison got = compareCompilers("main.tvn", {{"main.tvn", c.source}});
    EXPECT_EQ(got.outcome, verdict::Same) << c.what << ": " << got.explanation;
    std::smatch m;
    // An ASSERT because the next line reads the match's group. It also ends the test if a program
    // that is meant to fail starts to give a value.
    ASSERT_TRUE(std::regex_search(got.explanation, m, placed)) << c.what << ": " << got.explanation;
    // The programs are written so that the failing operation stands inside its line. Two compilers
    // that both fell back to the start of the line would agree with each other, and this is the
    // check that would notice.
    EXPECT_NE(m[1].str(), "1") << c.what << " fails at the start of its line: " << got.explanation;
  }
}

// The click handler of a view's first child, run on the model the view
// was made of: where it fails, or its value.
std::string clickOutcome(const compiler::Expected<compiler::CompiledApplication>& app) {
  // Each stage that can go wrong returns a text of its own, such as "invalid: " or "init failed:
  // ". A difference between the compilers then shows at which stage they part, and the caller
  // needs just one string comparison.
  if (!app) return "refused: " + app.error().text();
  // One executor serves init, the view and the click. The handler is a callable taken out of a
  // view value this executor made, so it is run by the same executor rather than by a new one.
  auto ex = bytecode::validatedExecutor(comparisonLimits(), nullptr, app->Module);
  if (!ex) return "invalid: " + ex.error().message;
  auto init = (*ex)->executeFunction(app->Init, {}, nullptr, true);
  if (!init) return "init failed: " + init.error().text();
  // The model is kept because it is used twice: as the argument of the view and again as the
  // argument of the handler.
  value::Value model = *init;
  auto view = (*ex)->executeFunction(app->View, {model});
  if (!view) return "view failed: " + view.error().text();
  const value::ViewValue* root = value::asView(*view);
  // Steps down to the first child. A result that is not a view, a root without children and a
  // first child that is not a view all end as a null pointer, which the next line reports as "no
  // button".
  const value::ViewValue* button = root && root->children.size() > 0 ? value::asView(root->children.at(0)) : nullptr;
  if (!button) return "no button";
  // Property names live in the element's descriptor and the values in the element, matched by
  // position. The index found among the names is therefore the index used to fetch the handler
  // below.
  const auto& names = button->descriptor->propertyNames;
  auto at = std::find(names.begin(), names.end(), "on-click");
  if (at == names.end()) return "no handler";
  // The distance from the beginning of the names gives that index. The check for end() above has
  // to come first, since the distance of a name that was not found would lie past the last
  // property.
  auto clicked = (*ex)->executeCallable(button->properties.hostValue(static_cast<size_t>(at - names.begin())), {model});
  // A run-time error is written in the same form as in runOutcome, with the full place, because
  // the column of the failing operation is exactly what the calling test is after.
  if (!clicked && clicked.error().runtime) {
    const value::RuntimeError& e = *clicked.error().runtime;
    return "click failed at " + e.path + ":" + std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.message;
  }
  // Reached by a handler that succeeded, whose value is given as JSON, and by a failure that
  // carries no run-time error, whose general text is used.
  return clicked ? value::stringifyValue(value::jsonValue(*clicked)) : "click failed: " + clicked.error().text();
}

// The program declares a click handler that divides by zero deep inside its expression. The model,
// the view and the update all succeed, so the failure can only appear when the handler is run.
TEST(Differential, AViewHandlerFailsWhereItFailsNatively) {
  compiler::SourceFiles files = {
      {"main.tvn", "app counter\n  gui\n    model\n      :n 4\n    update step\n    view show\n\n"
                   "def step [model message]\n  model\n\n"
                   "def show [model]\n  div\n    button\n      :on-click\n        assoc model \"n\" (+ 1 (/ (get model \"n\") 0))\n"
                   "      \"x\"\n"}};
  std::string want = clickOutcome(compiler::CompileApplicationFilesContext(Cancellation(), "main.tvn", files));
  EXPECT_EQ(want, "click failed at main.tvn:15:30: cannot divide by zero");
  // The texts are compared whole, without linesOnly, because run-time places carry a column from
  // both compilers.
  EXPECT_EQ(clickOutcome(CompileApplicationFiles("main.tvn", files)), want);
}

// Runs kRefused. The firmware may refuse a program either for the same reason or with the subset
// code, except that for reader problems the second answer is not enough.
TEST(Differential, RefusedProgramsAreRefusedByBoth) {
  for (const auto& c : kRefused) {
    auto native = compiler::CompileFiles("main.tvn", {{"main.tvn", c.source}});
    // The table promises programs the native compiler refuses. Without this, a program that became
    // valid would still pass, as both accepting with one value is also Same.
    ASSERT_FALSE(native) << c.what;
    comparison got = compareCompilers("main.tvn", {{"main.tvn", c.source}});
    // Outside is tolerated here because a firmware that declines a faulty program still hasn't
    // accepted it. What must not happen is that it compiles the program, or reports a reader
    // problem at another line.
    EXPECT_NE(got.outcome, verdict::Differs) << c.what << ": " << got.explanation;
    // The firmware reads every term the native reader takes, so it finds
    // the same reader problem rather than stepping aside.
    if (!phase0::Parse(c.source).diagnostics.empty()) {
      // The condition parses the source afresh, so this stricter demand follows the reader and
      // needs no mark in the table: as soon as the native reader has a diagnostic, B0001 no longer
      // passes.
      EXPECT_EQ(got.outcome, verdict::Same) << c.what << ": " << got.explanation;
    }
  }
}

// Builds three texts, each nested through a different construct: brackets, type arguments and
// interpolations inside strings. Each goes deeper than the reader allows.
TEST(Differential, NestingBeyondTheReadersBoundsIsRefusedAlike) {
  // 300 opening brackets around one name, closed by as many, so that depth is the sole thing wrong
  // with the line.
  std::string brackets = "let a 1\nlet b " + std::string(300, '(') + "a" + std::string(300, ')') + "\nb\n";
  std::string types = "def f [x: ";
  // Builds a type argument nested 300 times. The closing signs are added after the loop in the
  // same number, again to leave depth as the one problem.
  for (int i = 0; i < 300; ++i) types += "V<";
  types += "Int" + std::string(300, '>') + "]\n  x\n";
  std::string interpolations = "let x 1\n";
  std::string inner = "x";
  // Each pass wraps the text so far in a string with an interpolation: x becomes str "{x}", which
  // becomes str "{str "{x}"}", and so on for nine levels. The inner quotes are not escaped, since
  // an interpolation holds code of its own.
  for (int i = 0; i < 9; ++i) inner = "str \"{" + inner + "}\"";
  interpolations += inner + "\n";
  for (const std::string& source : {brackets, types, interpolations}) {
    comparison got = compareCompilers("main.tvn", {{"main.tvn", source}});
    EXPECT_EQ(got.outcome, verdict::Same) << got.explanation;
    // When both refuse, the explanation is the native error text, so looking for the message here
    // confirms that the refusal was for depth and not for some slip in the generated text.
    EXPECT_NE(got.explanation.find("nested too deeply"), std::string::npos) << got.explanation;
  }
}

TEST(Differential, ReaderProblemsAreCompileErrorsOfTheirLine) {
  // The reader's diagnostics replace the native error, so they must place
  // it as the native reader does.
  auto selfHosted = CompileFilesEntry("main.tvn", {{"main.tvn", "let a 1\nlet b \"open\n+ a b\n"}}, "");
  // Here the firmware's error is examined field by field instead of through compareCompilers,
  // which doesn't look at the column or the offset.
  ASSERT_FALSE(selfHosted);
  const compiler::Error* e = selfHosted.error().compileError();
  ASSERT_NE(e, nullptr) << selfHosted.error().text();
  EXPECT_EQ(e->Path, "main.tvn");
  EXPECT_EQ(e->Line, 2);
  // In the second line the quote stands at column 7, after let, b and two blanks. Columns count
  // from 1.
  EXPECT_EQ(e->Column, 7);
  ASSERT_TRUE(e->Detail);
  EXPECT_EQ(e->Detail->code, "P0004");
  EXPECT_EQ(e->Message, "unclosed string");
  EXPECT_EQ(e->Detail->primary.start.offset, 14);
}

// Only the firmware is asked here, as the question is how it declines. The programs in kOutside
// include some the native compiler accepts and some it refuses, and the answer must be the same
// kind for both.
TEST(Differential, ConstructsOutsideTheSubsetAnswerB0001) {
  for (const auto& c : kOutside) {
    auto selfHosted = CompileFilesEntry("main.tvn", {{"main.tvn", c.source}}, "");
    ASSERT_FALSE(selfHosted) << c.what;
    const compiler::Error* e = selfHosted.error().compileError();
    // The pointer and the Detail are asserted before they are read below. A failure of another
    // kind ends the test with its text instead of dereferencing null.
    ASSERT_TRUE(e && e->Detail) << c.what << ": " << selfHosted.error().text();
    EXPECT_EQ(e->Detail->code, kOutsideSubset) << c.what;
    // The corpus tests cut this very wording off to find the name of the construct. If it changed
    // here without changing there, their ranking would be keyed by whole error texts, places
    // included.
    EXPECT_TRUE(e->Message.starts_with("not supported by the self-hosted compiler: ")) << c.what << ": " << e->Message;
  }
}

// Macros: each kind, expanded by the firmware itself from the sources the
// road hands it, to the values the native expander's output runs to.
const programCase kMacrosAccepted[] = {
    {"a template", "macro twice [body]\n  syntax\n    + body body\n\ntwice (* 3 4)\n"},
    {"a template's binder does not capture the argument",
     "macro add-to [a b]\n  syntax\n    let tmp a\n    + tmp b\n\ndef f [tmp: Int] -> Int\n  add-to 10 tmp\n\nf 2\n"},
    {"a block argument spliced as lines",
     "macro both [body]\n  syntax\n    let xs [1]\n    body\n\ndef f [] -> Int\n  both\n    let a 2\n    + a 3\n\nf\n"},
    {"one block line per parameter",
     "macro pick [c yes no]\n  syntax\n    if c\n      yes\n      no\n\ndef f [b: Bool] -> Int\n  pick b\n    1\n    2\n\n[(f true) (f false)]\n"},
    {"a macro in an interpolation and a vector",
     "macro twice [x]\n  syntax\n    + x x\n\n[\"v {twice 2}\" [(twice 1) (twice 5)]]\n"},
    {"a macro that uses another", "macro inc [x]\n  syntax\n    + x 1\n\nmacro inc2 [x]\n  syntax\n    inc (inc x)\n\ninc2 5\n"},
    {"a rule macro that recurses",
     "macro sum-all\n  rules\n    rule [x]\n      syntax\n        unsyntax x\n    rule [x rest ...]\n      syntax\n"
     "        + (unsyntax x) (sum-all (splice-syntax rest))\n\nsum-all 1 2 3 4\n"},
    {"rules tried from the top, vector patterns and literals",
     "macro shape\n  rules\n    rule [:none]\n      syntax\n        0\n    rule [[a b]]\n      syntax\n        + (unsyntax a) (unsyntax b)\n"
     "    rule [\"s\" x]\n      syntax\n        * 2 (unsyntax x)\n    rule [x ...]\n      syntax\n        [(splice-syntax x)]\n\n"
     "[(shape none) (shape [3 4]) (shape \"s\" 5) (shape 7 8 9)]\n"},
    {"a template's loop variable does not capture the argument",
     "macro doubled [xs]\n  syntax\n    for x in xs\n      * x 2\n\nlet x [1 2]\ndoubled x\n"},
    {"repeated group patterns", "macro pairs\n  rules\n    rule [(a b) ...]\n      syntax\n"
     "        [(splice-syntax a) (splice-syntax b)]\n\npairs (1 2) (3 4)\n"},
    {"a rule's let does not capture an argument of its name",
     "macro swap\n  rules\n    rule [a b]\n      syntax\n        let tmp (unsyntax a)\n        [(unsyntax b) tmp]\n\n"
     "let tmp 9\nswap 1 tmp\n"},
    {"a rule template's binder does not capture the argument",
     "macro with-one\n  rules\n    rule [body]\n      syntax\n        let x 1\n        + x (unsyntax body)\n\n"
     "def f [x: Int] -> Int\n  with-one (* x 10)\n\nf 5\n"},
    {"when and unless of std/control",
     "use syntax \"std/control\"\n  when\n  unless\n\ndef shown [ready: Bool] -> Views\n  when ready\n    span \"ready\"\n    span \"set\"\n\n"
     "def hidden [ready: Bool] -> Views\n  unless ready\n    span \"waiting\"\n\n[(shown true) (shown false) (hidden false) (hidden true)]\n"},
    {"a procedural macro declared but not used", "use syntax \"std/control\"\n  when\n  cond\n\n1\n"},
    {"cond of std/control, run by the firmware",
     "use syntax \"std/control\"\n  cond\n\ndef grade [n: Int] -> String\n  cond\n    case (>= n 90)\n      \"A\"\n"
     "    case (>= n 80)\n      \"B\"\n    otherwise\n      \"C\"\n\ndef only [n: Int] -> Int\n  cond\n    otherwise\n      n\n\n"
     "[(grade 95) (grade 85) (grade 10) (only 7)]\n"},
    {"declarations a macro writes",
     "macro constant [name value]\n  syntax\n    const name value\n\nmacro getter [name]\n  syntax\n"
     "    def name [r: Point] -> Int\n      + r.x r.y\n\nrecord Point\n  x: Int\n  y: Int\n\nconstant limit 7\ngetter sum\n\n"
     "let p\n  Point\n    :x 3\n    :y 4\n[limit (sum p)]\n"},
    {"a match a template writes inside parentheses",
     "macro or-zero [r]\n  syntax\n    match r\n      Ok v\n        v\n      Error e\n        0\n\n"
     "macro plus-one [r]\n  syntax\n    + 1 (or-zero r)\n\n"
     "def half [n: Int]\n  if (= (% n 2) 0)\n    Ok (/ n 2)\n    Error \"odd\"\n\n"
     "let a (or-zero (half 8))\n[a (+ 1 (or-zero (half 3))) (plus-one (half 6)) \"{(plus-one (half 2))}\" \"{or-zero (half 4)}\"]\n"},
    {"an if a rule writes inside parentheses and a vector",
     "macro pick\n  rules\n    rule [c a b]\n      syntax\n        if (unsyntax c)\n          unsyntax a\n          unsyntax b\n\n"
     "def f [b: Bool] -> Int\n  * 10 (pick b 1 (pick (not b) 2 3))\n\n[(f true) (f false) [(pick false 4 5)]]\n"},
    {"a block argument with lines put in parentheses",
     "macro plus [body]\n  syntax\n    + 1 (body)\n\ndef f [b: Bool] -> Int\n  plus\n    if b\n      10\n      20\n\n[(f true) (f false)]\n"},
    {"a program's own transformer and its syntax block",
     "syntax\n  def doubled [s: Syntax] -> Syntax\n    syntax\n      + (unsyntax s) (unsyntax s)\n\n"
     "macro twice [x: Syntax] -> Syntax\n  expand\n    doubled x\n\ndef f [n: Int] -> Int\n  twice (* n 3)\n\nf 2\n"},
    {"a program's own transformer reading its lines",
     "macro last-of [body: Syntax] -> Syntax\n  expand\n    let lines (syntax.sequence body)\n    if (empty? lines)\n"
     "      syntax.error body \"last-of needs lines\"\n      get lines (- (length lines) 1)\n\n"
     "macro flip [body: Syntax] -> Syntax\n  expand\n    let ts (syntax.terms (first (syntax.sequence body)))\n    syntax\n"
     "      - (unsyntax (get ts 2)) (unsyntax (get ts 1))\n\n"
     "def three [] -> Int\n  last-of\n    1\n    2\n    3\n\ndef nine [] -> Int\n  flip\n    - 1 10\n\n[(three) (nine)]\n"},
    {"a program's own transformer choosing by kind",
     "macro describe [x: Syntax] -> Syntax\n  expand\n    if (= (syntax.kind x) \"integer\")\n      syntax\n        \"int\"\n"
     "    elif (= (syntax.kind x) \"string\")\n      syntax\n        \"text\"\n    else\n      syntax\n        \"other\"\n\n"
     "syntax\n  def minus [a: Syntax b: Syntax] -> Syntax\n    syntax\n      - (unsyntax a) (unsyntax b)\n\n"
     "macro flip [body: Syntax] -> Syntax\n  expand\n    let ts (syntax.terms (first (syntax.sequence body)))\n    minus (get ts 2) (get ts 1)\n\n"
     "def f [] -> Int\n  flip\n    - 1 10\n\n[(describe 1) (describe \"a\") (describe [1]) (f)]\n"},
    {"rule template escapes that are expressions",
     "macro second-of\n  rules\n    rule [x xs ...]\n      syntax\n        + (unsyntax x) (unsyntax (first (syntax.sequence xs)))\n\n"
     "macro wrap\n  rules\n    rule [x]\n      syntax\n        let y (unsyntax x)\n        unsyntax\n          syntax\n            * y 2\n\n"
     "macro kind-of\n  rules\n    rule [x]\n      syntax\n        unsyntax (if (= (syntax.kind x) \"integer\") x (syntax.error x \"no\"))\n\n"
     "def f [] -> Int\n  wrap 4\n\n[(second-of 1 20 300) (f) (kind-of 5)]\n"},
    {"a program's own transformer making names and literals",
     "macro define-answer [name: Syntax] -> Syntax\n  expand\n    let n (syntax.identifier name (concat (syntax.text name) \"-answer\"))\n"
     "    syntax\n      const (unsyntax n) (unsyntax (syntax.literal name 42))\n\n"
     "macro shown [x: Syntax] -> Syntax\n  expand\n    if (syntax.identifier? x)\n      syntax\n        [(unsyntax (syntax.literal x (syntax.text x))) (unsyntax (syntax.literal x true))]\n"
     "      syntax\n        [(unsyntax (syntax.literal x \"true\")) (unsyntax x)]\n\n"
     "define-answer life\n\nlet v 1\n[life-answer (shown v) (shown 5)]\n"},
    {"names a program's own transformer makes in the quotation's context or the invocation's",
     "syntax\n  def marker [] -> Syntax\n    syntax\n      tmp\n\n"
     "macro with-tmp [v: Syntax] -> Syntax\n  expand\n    let n (syntax.identifier (first (syntax.terms (marker))) \"tmp\")\n"
     "    syntax\n      let (unsyntax n) 10\n      + (unsyntax n) (unsyntax v)\n\n"
     "macro capture [v: Syntax] -> Syntax\n  expand\n    let n (syntax.identifier v \"tmp\")\n"
     "    syntax\n      let (unsyntax n) 10\n      + (unsyntax n) (unsyntax v)\n\n"
     "def f [tmp: Int] -> Int\n  with-tmp tmp\n\ndef g [tmp: Int] -> Int\n  capture tmp\n\n[(f 1) (g 1)]\n"},
    {"forms a program's own transformer builds",
     "macro call-of [f: Syntax] -> Syntax\n  expand\n    syntax.form-of f [(syntax.literal f 2) (syntax.literal f 3)] nil\n\n"
     "macro block-of [h: Syntax body: Syntax] -> Syntax\n  expand\n    syntax.form-of h [] (syntax.sequence-of (syntax.sequence body))\n\n"
     "def f []\n  block-of vector\n    1\n    2\n\n[(call-of +) (f)]\n"},
    {"a name a program's own transformer introduces at the call site",
     "syntax\n  def it-line [] -> Syntax\n    syntax\n      it\n  def it-term [] -> Syntax\n    first (syntax.terms (it-line))\n\n"
     "macro with-it [v: Syntax body: Syntax] -> Syntax\n  expand\n    let it (syntax.introduce-at-call-site v (it-term))\n"
     "    syntax\n      let (unsyntax it) (unsyntax v)\n      unsyntax body\n\n"
     "def f [n: Int] -> Int\n  with-it (* n 2) (+ it 1)\n\nf 5\n"},
    {"a program's own transformer comparing bindings",
     "syntax\n  def x-line [] -> Syntax\n    syntax\n      x\n  def x-term [] -> Syntax\n    first (syntax.terms (x-line))\n\n"
     "macro same [a: Syntax b: Syntax] -> Syntax\n  expand\n    if (syntax.same-binding? a b)\n      syntax\n        1\n"
     "      syntax\n        0\n\nmacro own [a: Syntax] -> Syntax\n  expand\n    if (syntax.same-binding? a (x-term))\n      syntax\n        1\n"
     "      syntax\n        0\n\nlet x 1\nlet y 2\n[(same x x) (same x y) (own x)]\n"},
    {"a recursive walk over a macro's argument lines",
     "syntax\n  def total [xs: Vector<Syntax>] -> Syntax\n    if (= (length xs) 1)\n      first xs\n      syntax\n        +\n"
     "          unsyntax (first xs)\n          unsyntax (total (rest xs))\n\n"
     "macro sum-lines [body: Syntax] -> Syntax\n  expand\n    total (syntax.sequence body)\n\n"
     "def f [] -> Int\n  sum-lines\n    1\n    (* 2 10)\n    300\n\nf\n"},
    {"a helper that calls one declared below it, which calls it back",
     "syntax\n  def evens? [xs: Vector<Syntax>] -> Bool\n    if (empty? xs) true (odds? (rest xs))\n"
     "  def odds? [xs: Vector<Syntax>] -> Bool\n    if (empty? xs) false (evens? (rest xs))\n\n"
     "macro parity [body: Syntax] -> Syntax\n  expand\n    if (evens? (syntax.sequence body))\n      syntax\n        \"even\"\n"
     "      syntax\n        \"odd\"\n\n"
     "def f [] -> String\n  parity\n    1\n    2\n    3\n\ndef g [] -> String\n  parity\n    1\n    2\n\n[(f) (g)]\n"},
    {"helpers with untyped parameters",
     "syntax\n  def both [a b] -> Syntax\n    syntax\n      + (unsyntax a) (unsyntax b)\n  def count [xs] -> Int\n    length xs\n"
     "  def ignored [a] -> Syntax\n    syntax\n      100\n  def last-of [xs acc] -> Syntax\n    if (empty? xs)\n      acc\n"
     "      last-of (rest xs) (first xs)\n\n"
     "macro m [x: Syntax] -> Syntax\n  expand\n    let one (ignored \"s\")\n    let two (ignored 3)\n"
     "    both (syntax.literal x 10) (syntax.literal x (count (syntax.items x)))\n\n"
     "macro final [x: Syntax] -> Syntax\n  expand\n    last-of (syntax.sequence x) x\n\n"
     "syntax\n  def same? [a b] -> Bool\n    = a b\n\n"
     "macro pick [x: Syntax y: Syntax] -> Syntax\n  expand\n    if (and (same? (syntax.text x) \"a\") (same? (length (syntax.items y)) 2))\n"
     "      syntax\n        unsyntax y\n      syntax\n        0\n\n"
     "def f [] -> Int\n  final\n    5\n    + 6 1\n\n[(m [1 2 3]) (f) (pick a [4 5])]\n"},
    {"a program's syntax block beside cond",
     "use syntax \"std/control\"\n  cond\n\nsyntax\n  def helper [x: Syntax] -> Syntax\n    x\n\ncond\n  otherwise\n    1\n"},
    {"infix", "use \"std/infix.tvn\"\n\ndef area [width: Int height: Int] -> Int\n  width * height\n\n(area 3 4) + 2 * 5\n"},
    {"infix after let and if, and explicitly",
     "use \"std/infix\"\n\ndef f [a: Int b: Int] -> Int\n  let s a + b * 2\n  if s >= 10 and a != b\n    s - 1\n  else\n    0\n\n"
     "[(f 4 3) (f 1 1) (infix.expression (2 + 3)) (infix.infix (2 * 3 + 1)) (+ 1 2)]\n"},
};

// Holds the macro programs to the same two demands as TheSubsetCompilesToTheSameValues: the
// verdict must be Same, and it must not come from both compilers refusing.
TEST(Differential, MacrosExpandToTheSameValues) {
  for (const auto& c : kMacrosAccepted) {
    comparison got = compareCompilers("main.tvn", {{"main.tvn", c.source}});
    EXPECT_EQ(got.outcome, verdict::Same) << c.what << ": " << got.explanation;
    // An expansion error opens with the file's name, so this is where a program that both
    // expanders reject is caught, although its verdict is Same.
    EXPECT_FALSE(got.explanation.starts_with("main.tvn:")) << c.what << " was refused: " << got.explanation;
  }
}

TEST(Differential, MacrosOfAnotherModuleNameItsDeclarations) {
  // The template's helper is private to the macro's module, and the caller
  // has a function of the same name that it must not reach; one macro is
  // selected by name, the other reached through the module's alias.
  const compiler::SourceFiles files = {
      {"main.tvn", "use \"lib/m\"\n  double\n\ndef helper [x: Int] -> Int\n  0\n\n[(double 4) (m.sum-of 1 2) (helper 1)]\n"},
      {"lib/m.tvn", "export [double sum-of]\n\nmacro double [x]\n  syntax\n    helper x\n\n"
                    "macro sum-of\n  rules\n    rule [x y]\n      syntax\n        helper (+ (unsyntax x) (unsyntax y))\n\n"
                    "def helper [x: Int] -> Int\n  * x 2\n"}};
  // The whole file map goes to both compilers, so each has to find the module by its path and
  // expand its macros itself.
  comparison got = compareCompilers("main.tvn", files);
  EXPECT_EQ(got.outcome, verdict::Same) << got.explanation;
  // double 4 reaches the module's helper and gives 8, and m.sum-of 1 2 hands 3 to that helper and
  // gives 6. The direct call reaches the caller's own helper and gives 0. If a template picked up
  // the caller's helper, the first two would be 0 as well.
  EXPECT_EQ(got.explanation, "[8 6 0]");
}

// A program's own transformer in another module: what it quotes names
// that module's declarations, what it was given keeps the caller's.
TEST(Differential, TransformersOfAnotherModuleNameItsDeclarations) {
  const compiler::SourceFiles files = {
      {"main.tvn", "use \"lib/m\"\n  twice\n\ndef inc [n: Int] -> Int\n  0\n\nlet k 5\n[(twice k) (m.twice (inc 1))]\n"},
      {"lib/m.tvn", "export [twice]\n\nsyntax\n  def doubled [s: Syntax] -> Syntax\n    syntax\n      + (unsyntax s) (inc (unsyntax s))\n\n"
                    "macro twice [x: Syntax] -> Syntax\n  expand\n    doubled x\n\ndef inc [n: Int] -> Int\n  + n 1\n"}};
  comparison got = compareCompilers("main.tvn", files);
  EXPECT_EQ(got.outcome, verdict::Same) << got.explanation;
  // With k at 5, twice k is 5 plus the module's inc of 5, so 11. In the second call the argument
  // is the caller's inc, which gives 0, and the module's inc then adds 0 + 1. Mixing up the two
  // functions in either direction changes one of the numbers.
  EXPECT_EQ(got.explanation, "[11 1]");
}

// Programs whose expansion fails: the same message at the same place.
const programCase kMacroErrors[] = {
    {"an arity", "macro twice [body]\n  syntax\n    + body body\n\ntwice 1 2\n"},
    {"a block used as a value", "macro m [body]\n  syntax\n    + body 1\n\nm\n  1\n  2\n"},
    {"a block inside parentheses", "macro m [body]\n  syntax\n    print (body)\n\nm\n  1\n  2\n"},
    {"no rule matches",
     "macro sum-all\n  rules\n    rule [x]\n      syntax\n        unsyntax x\n    rule [x rest ...]\n      syntax\n"
     "        + (unsyntax x) (sum-all (splice-syntax rest))\n\nsum-all\n"},
    {"a sequence put in by unsyntax",
     "macro m\n  rules\n    rule [x ...]\n      syntax\n        unsyntax x\n\nm 1 2\n"},
    {"terms spliced as lines",
     "use syntax \"std/control\"\n  when\n\n[(when true 3)]\n"},
    {"a duplicate macro", "macro m [x]\n  syntax\n    x\n\nmacro m [y]\n  syntax\n    y\n\nm 1\n"},
    {"a macro without a simple name", "macro [x]\n  syntax\n    x\n\n1\n"},
    {"a rule without a template", "macro m\n  rules\n    rule [x]\n\nm 1\n"},
    {"a rule line alone", "macro m\n  rules\n    rule\n\nm 1\n"},
    {"a macro alone", "macro\n\n1\n"},
    {"a return type that is a name", "macro m [x] y\n  syntax\n    x\n\nm 1\n"},
    {"a parameter that is a number", "macro m [1]\n  syntax\n    1\n\nm 1\n"},
    {"a parameter twice", "macro m [x x]\n  syntax\n    x\n\nm 1 2\n"},
    {"two bodies", "macro m [x]\n  syntax\n    x\n  syntax\n    x\n\nm 1\n"},
    {"a rules block under parameters", "macro m [x]\n  rules\n    rule [x]\n      syntax\n        x\n\nm 1\n"},
    {"a pattern variable twice", "macro m\n  rules\n    rule [x [x]]\n      syntax\n        1\n\nm 1 [2]\n"},
    {"a dotted pattern", "macro m\n  rules\n    rule [a.b]\n      syntax\n        1\n\nm 1\n"},
    {"an escape of two expressions", "macro m\n  rules\n    rule [x]\n      syntax\n        unsyntax x x\n\nm 1\n"},
    {"a quotation without lines", "macro m\n  rules\n    rule [x]\n      syntax\n\nm 1\n"},
    {"a repetition without a pattern", "macro m\n  rules\n    rule [... x]\n      syntax\n        x\n\nm 1\n"},
    {"an expression macro giving two forms",
     "macro two [x]\n  syntax\n    x\n    x\n\nlet a (two 1)\na\n"},
    {"expansion without end", "macro loop [x]\n  syntax\n    loop x\n\nloop 1\n"},
    {"cond without otherwise", "use syntax \"std/control\"\n  cond\n\ndef f [n: Int] -> Int\n  cond\n    case (> n 1)\n      1\n\nf 2\n"},
    {"a cond clause of another head",
     "use syntax \"std/control\"\n  cond\n\ndef f [n: Int] -> Int\n  cond\n    when (> n 1)\n      1\n    otherwise\n      2\n\nf 2\n"},
    {"a cond otherwise before the end",
     "use syntax \"std/control\"\n  cond\n\ndef f [n: Int] -> Int\n  cond\n    otherwise\n      2\n    case (> n 1)\n      1\n\nf 2\n"},
    {"a program's own transformer giving a term", "macro m [body: Syntax] -> Syntax\n  expand\n    body\n\nm 1\n"},
    {"a program's own transformer giving an identifier",
     "macro m [body: Syntax] -> Syntax\n  expand\n    syntax.identifier body \"x\"\n\nlet x 1\nm 1\n"},
    {"a program's own transformer's syntax.error",
     "macro int-only [x: Syntax] -> Syntax\n  expand\n    if (= (syntax.kind x) \"integer\")\n      syntax\n        unsyntax x\n"
     "      syntax.error x \"int-only needs an integer\"\n\nlet a (int-only 1)\n[a (int-only \"a\")]\n"},
    {"a recursive helper's syntax.error at an argument line",
     "syntax\n  def checked [xs: Vector<Syntax>] -> Vector<Syntax>\n    if (empty? xs)\n      xs\n"
     "    elif (= (syntax.head (first xs)) \"bad\")\n      syntax.error (first xs) \"no bad lines\"\n    else\n"
     "      append (checked (rest xs)) (first xs)\n\n"
     "macro lines [body: Syntax] -> Syntax\n  expand\n    syntax.sequence-of (checked (syntax.sequence body))\n\n"
     "def f [] -> Int\n  lines\n    1\n    bad 2\n    3\n\nf\n"},
    {"an untyped helper's syntax.error",
     "syntax\n  def refuse [at why] -> Syntax\n    syntax.error at why\n\n"
     "macro int-only [x: Syntax] -> Syntax\n  expand\n    if (= (syntax.kind x) \"integer\")\n      x\n      refuse x (concat \"not \" \"an integer\")\n\n"
     "def f [] -> Int\n  int-only\n    \"a\"\n\nf\n"},
    {"infix operands without an operator", "use \"std/infix\"\n\nlet x 1\nlet y x + 2 3\ny\n"},
    {"infix with an operand missing", "use \"std/infix\"\n\nlet x 1\nlet y x + * 2\ny\n"},
    {"infix in a macro declaration", "use \"std/infix\"\n\nmacro m [x]\n  syntax\n    let y x + * 2\n    y\n\n1\n"},
    {"an error inside nested invocations",
     "macro outer [x]\n  syntax\n    inner x 1\n\nmacro inner [a]\n  syntax\n    a\n\nouter 2\n"},
};

// Each program in kMacroErrors must be refused by both with the same message on the same line.
// compareCompilers would be too lenient here, since it lets two refusals outside the reader agree
// whatever they say.
TEST(Differential, MacroErrorsAreTheNativeExpandersAtItsPlace) {
  for (const auto& c : kMacroErrors) {
    auto native = compiler::CompileFiles("main.tvn", {{"main.tvn", c.source}});
    auto selfHosted = CompileFilesEntry("main.tvn", {{"main.tvn", c.source}}, "");
    ASSERT_FALSE(native) << c.what;
    ASSERT_FALSE(selfHosted) << c.what;
    // The native text has columns and the firmware's places carry lines, so both are passed
    // through linesOnly before they are compared.
    EXPECT_EQ(linesOnly(selfHosted.error().text()), linesOnly(native.error().text())) << c.what;
    const compiler::Error* e = selfHosted.error().compileError();
    ASSERT_TRUE(e && e->Detail) << c.what;
    // One code marks expansion failures. A program refused with B0001, or by a later stage after
    // expansion had succeeded, would be told apart here.
    EXPECT_EQ(e->Detail->code, "S0010") << c.what;
  }
}

// A failure in a template of another module is placed there.
TEST(Differential, MacroErrorsInAnotherModuleArePlacedThere) {
  // Two macros that fail in their own templates when they are used in a certain way: m puts its
  // argument in as a value, and r puts a sequence in through unsyntax.
  const std::string lib =
      "macro m [body]\n  syntax\n    + body 1\n\nmacro r\n  rules\n    rule [x ...]\n      syntax\n        unsyntax x\n";
  // The first program gives m a block of two lines where a value is wanted; the second gives r two
  // arguments that match its repeated pattern. Both uses stand in main.tvn, but the fault arises
  // in lib/n.tvn.
  for (const char* use : {"use \"lib/n\"\n\nn.m\n  1\n  2\n", "use \"lib/n\"\n\nn.r 1 2\n"}) {
    const compiler::SourceFiles files = {{"main.tvn", use}, {"lib/n.tvn", lib}};
    auto native = compiler::CompileFiles("main.tvn", files);
    auto selfHosted = CompileFilesEntry("main.tvn", files, "");
    ASSERT_FALSE(native) << use;
    ASSERT_FALSE(selfHosted) << use;
    // Pins down that the native error names the library. Without it, two compilers that both
    // blamed main.tvn would satisfy the comparison below.
    EXPECT_TRUE(native.error().text().starts_with("lib/n.tvn:")) << native.error().text();
    EXPECT_EQ(linesOnly(selfHosted.error().text()), linesOnly(native.error().text())) << use;
  }
}

// A keyword literal of a rule matches a name that means the same there as
// the literal where the macro is declared.
TEST(Differential, RuleLiteralsMatchNamesByWhatTheyMean) {
  // The first rule answers 1 for the literal helper and the second answers 2 for anything else.
  // The module has a helper of its own, so the literal stands for that function and not for the
  // mere spelling.
  const std::string lib =
      "export [kw]\n\nmacro kw\n  rules\n    rule [:helper]\n      syntax\n        1\n    rule [x]\n      syntax\n        2\n\n"
      "def helper [] -> Int\n  0\n";
  // In the first program helper names nothing the caller has declared, and in the second it names
  // the caller's own function. Neither is the module's helper, so neither may match the literal.
  for (const char* use : {"use \"lib/n\"\n\nn.kw helper\n", "use \"lib/n\"\n\ndef helper [] -> Int\n  5\n\nn.kw helper\n"}) {
    comparison got = compareCompilers("main.tvn", {{"main.tvn", use}, {"lib/n.tvn", lib}});
    EXPECT_EQ(got.outcome, verdict::Same) << use << got.explanation;
    // The answer has to be 2 in both programs, that of the general rule. Matching by spelling
    // would give 1.
    EXPECT_EQ(got.explanation, "2") << use;
  }
}

// A failure inside an invocation carries the invocations it arose in,
// innermost first, each with its macro's declaration and its use.
TEST(Differential, MacroErrorsCarryTheirMacroStack) {
  // An invocation of outer expands into one of inner with too many arguments, both macros being
  // declared in lib/m.tvn. That puts two invocations on the stack of a single error.
  auto selfHosted = CompileFilesEntry(
      "main.tvn", {{"main.tvn", "use \"lib/m\"\n\nm.outer 2\n"},
                   {"lib/m.tvn", "macro outer [x]\n  syntax\n    inner x 1\n\nmacro inner [a]\n  syntax\n    a\n"}}, "");
  ASSERT_FALSE(selfHosted);
  const compiler::Error* e = selfHosted.error().compileError();
  ASSERT_TRUE(e && e->Detail) << selfHosted.error().text();
  EXPECT_EQ(e->Message, "macro inner expects 1 argument");
  const auto& stack = e->Detail->macroStack;
  // An ASSERT, because the lines after it index both entries.
  ASSERT_EQ(stack.size(), 2u);
  // Macros are named by the path of their module and their own name, joined by two colons. The
  // entry at 0 is inner, where the failure arose, and outer follows as the one that led to it.
  EXPECT_EQ(stack[0].macro, "lib/m.tvn::inner");
  EXPECT_EQ(stack[0].definition.module, "lib/m.tvn");
  // The declaration of inner is on the fifth line of the library, after the three lines of outer
  // and a blank one.
  EXPECT_EQ(stack[0].definition.span.start.line, 5);
  EXPECT_EQ(stack[0].invocation.module, "main.tvn");
  EXPECT_EQ(stack[0].invocation.span.start.line, 3);
  EXPECT_EQ(stack[1].macro, "lib/m.tvn::outer");
  EXPECT_EQ(stack[1].definition.span.start.line, 1);
  EXPECT_EQ(stack[1].invocation.span.start.line, 3);
}

// The limits: the 10,001st invocation of a run fails as the native
// expander's does, and an expansion that would outgrow what the firmware
// may produce is left to the native compiler rather than run out of
// instructions.
TEST(Differential, MacroLimitsEndTheExpansion) {
  // Holds five macros without parameters. Each expands to a vector of ten uses of the one before
  // it, and the first one expands to ten ones.
  std::string fan;
  // Using m5 makes 1 + 10 + 100 + 1000 + 10000 = 11111 invocations, which passes the limit of
  // 10000. Four levels would come to 1111 and stay below it.
  for (int level = 1; level <= 5; ++level) {
    fan += "macro m" + std::to_string(level) + " []\n  syntax\n    [";
    // At level 1 the items are plain numbers and above that they are bracketed calls. The test on
    // i puts a blank between items but none before the first.
    for (int i = 0; i < 10; ++i) fan += level == 1 ? std::string(i ? " 1" : "1") : std::string(i ? " " : "") + "(m" + std::to_string(level - 1) + ")";
    fan += "]\n\n";
  }
  auto native = compiler::CompileFiles("main.tvn", {{"main.tvn", fan + "m5\n"}});
  ASSERT_FALSE(native);
  EXPECT_NE(native.error().text().find("macro expansion exceeded 10000 invocations"), std::string::npos)
      << native.error().text();
  auto selfHosted = CompileFilesEntry("main.tvn", {{"main.tvn", fan + "m5\n"}}, "");
  ASSERT_FALSE(selfHosted);
  // The firmware has to count the invocations itself and give the limit's own message. Stepping
  // aside with B0001 would not contain this text.
  EXPECT_NE(selfHosted.error().text().find("macro expansion exceeded 10000 invocations"), std::string::npos)
      << selfHosted.error().text();

  // Each m1 nests its argument 100 vectors deep; m6 applies it 32 times.
  std::string deep = "macro m1 [x]\n  syntax\n    " + std::string(100, '[') + "x" + std::string(100, ']') + "\n\n";
  // From level 2 on, each macro applies the one below it twice, so the number of uses of m1
  // doubles per level: 2, 4, 8, 16 and 32 at m6. With 100 brackets from each use, the result would
  // be 3200 levels deep, beyond the 2000 allowed.
  for (int level = 2; level <= 6; ++level)
    deep += "macro m" + std::to_string(level) + " [x]\n  syntax\n    m" + std::to_string(level - 1) + " (m" +
            std::to_string(level - 1) + " x)\n\n";
  auto nativeDeep = compiler::CompileFiles("main.tvn", {{"main.tvn", deep + "m6 1\n"}});
  auto selfHostedDeep = CompileFilesEntry("main.tvn", {{"main.tvn", deep + "m6 1\n"}}, "");
  ASSERT_FALSE(nativeDeep);
  ASSERT_FALSE(selfHostedDeep);
  EXPECT_NE(nativeDeep.error().text().find("macro expansion exceeded 2000 nesting levels"), std::string::npos)
      << nativeDeep.error().text();
  // Here the firmware has to fail just as the native expander does, on the same line, so the texts
  // are compared after the columns are removed.
  EXPECT_EQ(linesOnly(selfHostedDeep.error().text()), linesOnly(nativeDeep.error().text()));

  // The template repeats its argument 600 times, and the argument is a vector of 1000 numbers. A
  // short source thus asks for 600000 numbers, with little nesting and one invocation, so the two
  // limits tested above don't come into it.
  std::string big = "macro many [x]\n  syntax\n    [";
  for (int i = 0; i < 600; ++i) big += "x ";
  big += "]\n\nmany [";
  for (int i = 0; i < 1000; ++i) big += std::to_string(i) + " ";
  big += "]\n";
  auto grown = CompileFilesEntry("main.tvn", {{"main.tvn", big}}, "");
  ASSERT_FALSE(grown);
  // The firmware's bound on what it produces is its own and not part of the language, so the
  // answer has to be the subset code rather than an error about the program.
  EXPECT_TRUE(outsideSubset(grown.error())) << grown.error().text();

  // A transformer whose functions each call the one above three times may
  // take 3^12 steps: the firmware leaves it to the native expander before
  // it runs, and runs the same transformer of three levels.
  auto tripled = [](int levels) {
    // Builds helpers c0 to the given level. c0 returns its argument, and each later one mentions
    // the one below three times: in the condition and in both branches of an if.
    std::string code = "syntax\n  def c0 [x: Syntax] -> Syntax\n    x\n";
    for (int k = 1; k <= levels; ++k) {
      // The call of the helper below, written once here and used three times in the line that
      // follows. For k = 2 it is (c1 x).
      const std::string below = "(c" + std::to_string(k - 1) + " x)";
      code += "  def c" + std::to_string(k) + " [x: Syntax] -> Syntax\n    if (syntax.identifier? " + below + ") " + below +
              " " + below + "\n";
    }
    // The macro starts at the topmost helper and is used on the line + 1 2. As the helpers pass
    // their argument through unchanged, the expansion is that same line and the program's value is
    // 3.
    return code + "\nmacro m [x: Syntax] -> Syntax\n  expand\n    c" + std::to_string(levels) + " x\n\nm\n  + 1 2\n";
  };
  auto costly = CompileFilesEntry("main.tvn", {{"main.tvn", tripled(12)}}, "");
  ASSERT_FALSE(costly);
  EXPECT_TRUE(outsideSubset(costly.error())) << costly.error().text();
  // 3 to the power of 12 is 531441, far over the 20000 named in the message. The text says "may
  // take", since the estimate counts both branches although a run would take one of them.
  EXPECT_NE(costly.error().text().find("may take more than 20000 steps"), std::string::npos) << costly.error().text();
  // Text that doubles at each step outgrows its cost: the firmware stops.
  std::string doubling = "macro m [x: Syntax] -> Syntax\n  expand\n    let t0 (syntax.text x)\n";
  // Each step joins the previous text to itself. Starting from the three letters of abc, twenty
  // steps give 3 x 2^20 = 3145728 characters, while the number of steps stays small, so a bound on
  // steps alone would not notice.
  for (int k = 1; k <= 20; ++k)
    doubling += "    let t" + std::to_string(k) + " (concat t" + std::to_string(k - 1) + " t" + std::to_string(k - 1) + ")\n";
  doubling += "    syntax.literal x (= t20 \"\")\n\nm abc\n";
  auto grownText = CompileFilesEntry("main.tvn", {{"main.tvn", doubling}}, "");
  ASSERT_FALSE(grownText);
  // As with the large template, the expected answer is the subset code, which leaves the decision
  // about the program to the native compiler.
  EXPECT_TRUE(outsideSubset(grownText.error())) << grownText.error().text();
  // The counterpart to the twelve levels: three levels come to 27 by the same count, so the
  // firmware has to run the transformer instead of declining it. This shows that the bound goes by
  // cost and not by the shape of the code.
  comparison cheap = compareCompilers("main.tvn", {{"main.tvn", tripled(3)}});
  EXPECT_EQ(cheap.outcome, verdict::Same) << cheap.explanation;
  EXPECT_EQ(cheap.explanation, "3");

  // Recursion is counted as it runs: a walk down many argument lines, or
  // one that doubles at each line, stops past its bound and leaves the
  // program to the native expander; a short walk gives the native value.
  auto walk = [](int lines, bool twice) {
    // The walk ends when one line is left and returns it. Otherwise it goes on with the rest of
    // the lines, so its depth is the number of argument lines.
    std::string code = "syntax\n  def walk [xs: Vector<Syntax>] -> Syntax\n    if (= (length xs) 1)\n      first xs\n";
    // In the doubling form each level walks the rest once for the condition and once for the
    // branch that is taken. The calls then double with each line while the depth still grows by
    // one. The plain form makes a single call per level.
    code += twice ? "      if (syntax.identifier? (walk (rest xs))) (walk (rest xs)) (walk (rest xs))\n"
                  : "      walk (rest xs)\n";
    code += "\nmacro m [body: Syntax] -> Syntax\n  expand\n    walk (syntax.sequence body)\n\nm\n";
    // The lines are the numbers from 1 upwards, so the last line, and with it the value of the
    // whole program, equals the number of lines.
    for (int i = 1; i <= lines; ++i) code += "  " + std::to_string(i) + "\n";
    return code;
  };
  for (auto [lines, twice, reason] : {std::tuple{400, false, "call one another more than 200 deep"},
                                      std::tuple{30, true, "takes too many steps as it runs"}}) {
    auto stopped = CompileFilesEntry("main.tvn", {{"main.tvn", walk(lines, twice)}}, "");
    ASSERT_FALSE(stopped) << reason;
    EXPECT_TRUE(outsideSubset(stopped.error())) << stopped.error().text();
    // The reason is checked as well as the code, so that a case stopped by the other bound doesn't
    // pass by accident.
    EXPECT_NE(stopped.error().text().find(reason), std::string::npos) << stopped.error().text();
  }
  // 150 lines lie below the depth of 200, so the firmware must finish the walk.
  comparison walked = compareCompilers("main.tvn", {{"main.tvn", walk(150, false)}});
  EXPECT_EQ(walked.outcome, verdict::Same) << walked.explanation;
  // The last of the 150 lines is the number 150, which is what the walk returns.
  EXPECT_EQ(walked.explanation, "150");
}


// A test module's tests: names, places and each test's outcome when run.
std::string testOutcomes(const compiler::Expected<compiler::CompiledTests>& compiled) {
  // A refusal becomes part of the string rather than a failure here, so two compilers that refuse
  // alike can still be compared by their texts.
  if (!compiled) return "refused: " + compiled.error().text();
  std::string out;
  for (const compiler::CompiledTest& t : compiled->tests) {
    // The tests share the compiled module and are started one by one through their function, each
    // run with the same limits and no arguments. A test that fails as it runs is recorded with its
    // error and the loop goes on to the next.
    auto run = bytecode::ExecuteFunctionWithHost(comparisonLimits(), nullptr, t.Function, {}, compiled->module);
    std::string outcome = run ? value::stringifyValue(value::jsonValue(*run)) : "failed: " + run.error().text();
    // An entry reads name@path:line:column=outcome; and the entries follow the order of the
    // compiled list. Comparing the strings thus compares the names, places, order and results at
    // once.
    out += t.Name + "@" + t.Path + ":" + std::to_string(t.Line) + ":" + std::to_string(t.Column) + "=" + outcome + ";";
  }
  return out;
}

TEST(Differential, TestModulesGiveTheSameTests) {
  // Two well-formed tests, one of which comes out false, and a third that is indented by two
  // blanks where no block is open.
  const char* module =
      "def double [x: Int] -> Int\n  * x 2\n\n"
      "test \"doubling\"\n  let y (double 2)\n  = y 4\n\n"
      "test \"a failing check\"\n  = (double 1) 3\n\n"
      "  test \"misplaced\"\n    true\n";
  compiler::SourceFiles files = {{"main_test.tvn", module}};
  auto native = compiler::CompileTestsFilesContext(Cancellation(), "main_test.tvn", files);
  ASSERT_FALSE(native) << "the indented test is a reader problem";
  // Without the misplaced line both compile the same two tests.
  std::string text(module);
  // Cuts the text at the first place where two blanks precede the word test. The two proper tests
  // start at the beginning of their lines, so that place is the misplaced one, and the
  // declarations before it stay as they are.
  files["main_test.tvn"] = text.substr(0, text.find("  test"));
  std::string want = testOutcomes(compiler::CompileTestsFilesContext(Cancellation(), "main_test.tvn", files));
  // The places point at the names of the tests: test and a blank fill columns 1 to 5, so the quote
  // is at column 6. double 2 is 4, which makes the first check true; double 1 is 2 and not 3,
  // which makes the second false. A false check is an outcome like any other here.
  EXPECT_EQ(want, "doubling@main_test.tvn:4:6=true;a failing check@main_test.tvn:8:6=false;");
  EXPECT_EQ(testOutcomes(CompileTestsFiles("main_test.tvn", files)), want);
  // A test may end with a block: an if, an elif chain, a match.
  compiler::SourceFiles blocks = {
      {"main_test.tvn",
       "def f [x: Int] -> Int\n  * x 2\n\ntest \"an if\"\n  if (> (f 1) 0)\n    true\n    false\n\n"
       "test \"a chain\"\n  let y 2\n  if (= y 1)\n    false\n  elif (= y 2)\n    true\n  else\n    false\n\n"
       "test \"a match\"\n  match (Ok 1)\n    Ok v\n      = v 2\n    Error e\n      true\n"}};
  std::string ended = testOutcomes(compiler::CompileTestsFilesContext(Cancellation(), "main_test.tvn", blocks));
  // f 1 is 2, so the if gives true. y is 2, so the chain gives true at its elif. The match binds v
  // to 1 and compares it with 2, so it gives false. The false result shows that the arm was really
  // evaluated.
  EXPECT_EQ(ended, "an if@main_test.tvn:4:6=true;a chain@main_test.tvn:9:6=true;a match@main_test.tvn:18:6=false;");
  EXPECT_EQ(testOutcomes(CompileTestsFiles("main_test.tvn", blocks)), ended);
  // No tests, or a test without a body, is the native compiler's to report.
  for (const char* outside : {"def f []\n  1\n", "test \"empty\"\n"}) {
    // Only the firmware is run, as the point is that it hands these modules over with the subset
    // code instead of inventing an error of its own.
    auto selfHosted = CompileTestsFiles("main_test.tvn", {{"main_test.tvn", outside}});
    ASSERT_FALSE(selfHosted) << outside;
    EXPECT_TRUE(outsideSubset(selfHosted.error())) << outside << ": " << selfHosted.error().text();
  }
}

// A program of several modules: files maps each path to its text, and entry is the path the
// compilation starts from. The entry matters for imports that are looked for beside the importing
// file, as in the case that starts at app/main.tvn.
struct moduleCase {
  const char* what;
  std::string entry;
  compiler::SourceFiles files;
};

TEST(Differential, ModulesImportEachOther) {
  // Shared by an accepted and a refused case. The module exports twice and Pair but not helper,
  // which twice uses internally: importing twice must work, with twice 3 giving 12, while naming
  // helper from outside must fail.
  const std::string util =
      "export\n  twice\n  Pair\n\nrecord Pair\n  a: Int\n  b: Int\n\n"
      "def twice [x: Int] -> Int\n  helper (helper x)\n\ndef helper [x: Int] -> Int\n  + x x\n";
  const moduleCase accepted[] = {
      {"an alias", "main.tvn", {{"main.tvn", "use \"lib/util\"\n\nutil.twice 3\n"}, {"lib/util.tvn", util}}},
      {"selections", "main.tvn", {{"main.tvn", "use \"lib/util\"\n  twice\n  Pair\n\nlet p\n  Pair\n    :a (twice 1)\n    :b 2\np\n"},
                      {"lib/util.tvn", util}}},
      {"beside the importer", "app/main.tvn",
       {{"app/main.tvn", "use \"lib\"\n\nlib.one\n"}, {"app/lib.tvn", "def one []\n  1\n"}}},
      {"constants of another module", "main.tvn",
       {{"main.tvn", "use \"lib\"\n  limit\n\n[lib.limit limit (lib.twice)]\n"},
        {"lib.tvn", "const limit 7\n\ndef twice []\n  * limit 2\n"}}},
      {"a locked package", "main.tvn",
       {{"main.tvn", "use \"pkg/shapes\"\n  area\n\n[(area 3) (shapes.area 2)]\n"},
        {"pkg/shapes/main.tvn", "def area [s: Int] -> Int\n  * s s\n"}}},
      {"a variant type and its cases", "main.tvn",
       {{"main.tvn", "use \"lib\"\n  Shape\n  Circle\n\ndef f [s: Shape]\n  match s\n    Circle r\n      r\n    lib.Dot\n      0\n\n"
                     "[(f (Circle 2)) (f lib.Dot) (lib.area Circle)]\n"},
        {"lib.tvn", "variant Shape\n  Dot\n  Circle r: Int\n\ndef area [c]\n  c 3\n"}}},
      {"protocol methods by alias and by selection", "main.tvn",
       {{"main.tvn", "use \"shown\"\nuse \"named\"\n  describe\n\n[(shown.show 3) (describe 4) (named.size 5)]\n"},
        {"shown.tvn", "export\n  Show\n\nprotocol Show\n  show [x] -> String\n\nimplement Show Int\n  show [x]\n    str x\n"},
        {"named.tvn", "export\n  size\n  describe\n\nprotocol Sized\n  size [x] -> Int\n  describe [x] -> String\n\n"
                      "implement Sized Int\n  size [x]\n    x\n  describe [x]\n    \"n\"\n"}}},
      {"a cli main selected from an import", "main.tvn",
       {{"main.tvn", "use \"lib\"\n  run\n\napp tool\n  cli\n    main run\n"}, {"lib.tvn", "def run [args]\n  length args\n"}}},
      {"a chain of imports", "main.tvn",
       {{"main.tvn", "use \"b\"\n\nb.f 1\n"}, {"b.tvn", "use \"c\"\n\ndef f [x]\n  c.g x\n"},
        {"c.tvn", "def g [x]\n  * x 10\n"}}},
  };
  for (const auto& c : accepted) {
    // The case's own entry is passed on, since not all of these programs start at main.tvn.
    comparison got = compareCompilers(c.entry, c.files);
    EXPECT_EQ(got.outcome, verdict::Same) << c.what << ": " << got.explanation;
    // The case with a cli main goes through applicationOutcome, where two matching refusals would
    // also be Same but with a text that begins with "refused". Such an agreement is not what an
    // accepted case should show.
    EXPECT_EQ(got.explanation.find("refused"), std::string::npos) << c.what;
  }
  // The third case here is used again by its position at the end of the test, to check where a
  // reader problem in an import is placed. New cases belong after it, or that index has to change
  // with them.
  const moduleCase refused[] = {
      {"an unexported name", "main.tvn", {{"main.tvn", "use \"lib/util\"\n\nutil.helper 3\n"}, {"lib/util.tvn", util}}},
      {"a missing module", "main.tvn", {{"main.tvn", "use \"nowhere\"\n1\n"}}},
      {"a reader problem in an import", "main.tvn", {{"main.tvn", "use \"b\"\n1\n"}, {"b.tvn", "def f []\n  \"open\n"}}},
      {"an unexported protocol method", "main.tvn",
       {{"main.tvn", "use \"lib\"\n\nlib.show 3\n"},
        {"lib.tvn", "export\n  f\n\ndef f []\n  1\n\nprotocol Show\n  show [x] -> String\n\nimplement Show Int\n  show [x]\n    str x\n"}}},
      {"another module's method by its bare name", "main.tvn",
       {{"main.tvn", "use \"lib\"\n\nshow 3\n"},
        {"lib.tvn", "protocol Show\n  show [x] -> String\n\nimplement Show Int\n  show [x]\n    str x\n"}}},
      {"an implementation of another protocol's method", "main.tvn",
       {{"main.tvn", "protocol A\n  show [x] -> String\n\nprotocol B\n  size [x] -> Int\n\n"
                     "implement A Int\n  size [x]\n    1\n\nsize 3\n"}}},
  };
  for (const auto& c : refused) {
    // Makes sure the native compiler refuses the program before the firmware is judged, because a
    // program that both accept would also satisfy the check below.
    ASSERT_FALSE(compiler::CompileFiles("main.tvn", c.files)) << c.what;
    comparison got = compareCompilers("main.tvn", c.files);
    EXPECT_NE(got.outcome, verdict::Differs) << c.what << ": " << got.explanation;
  }
  // A run of views made in another module is no more countable there.
  const std::string runs = "export\n  items\n\ndef items [n: Int] -> Views\n  views\n    span \"a\"\n";
  // The same count is written once through the module's alias and once through a selected name.
  // The firmware has to know what the imported function returns by either way, or it would compile
  // the count.
  const moduleCase counted[] = {
      {"a count of another module's run of views by its alias", "main.tvn",
       {{"main.tvn", "use \"lib/runs\"\n\nlength (runs.items 1)\n"}, {"lib/runs.tvn", runs}}},
      {"a count of another module's run of views by selection", "main.tvn",
       {{"main.tvn", "use \"lib/runs\"\n  items\n\nempty? (items 1)\n"}, {"lib/runs.tvn", runs}}},
  };
  for (const auto& c : counted) {
    ASSERT_FALSE(compiler::CompileFiles("main.tvn", c.files)) << c.what;
    comparison got = compareCompilers("main.tvn", c.files);
    // The firmware may refuse with an error or with the subset code. Compiling the count is the
    // failure being looked for, since it would make the firmware the only one to accept.
    EXPECT_NE(got.outcome, verdict::Differs) << c.what << ": " << got.explanation;
  }
  // Protocol methods of one name in several modules are each their own
  // module's, and a method named like a view tag is the method where it
  // is seen, the tag elsewhere.
  const moduleCase methods[] = {
      {"two modules' methods of one name", "main.tvn",
       {{"main.tvn", "use \"a\"\nuse \"b\"\n\n[(a.show 1) (b.show 2)]\n"},
        {"a.tvn", "protocol A\n  show [x] -> String\n\nimplement A Int\n  show [x]\n    \"a\"\n"},
        {"b.tvn", "protocol B\n  show [x] -> String\n\nimplement B Int\n  show [x]\n    \"b\"\n"}}},
      {"an own method beside an imported one of its name", "main.tvn",
       {{"main.tvn", "use \"a\"\n\nprotocol M\n  show [x] -> String\n\nimplement M String\n  show [s]\n    concat s \"!\"\n\n"
                     "def f [x]\n  show x\n\n[(show \"m\") (a.show 1) (f \"n\")]\n"},
        {"a.tvn", "protocol A\n  show [x] -> String\n\nimplement A Int\n  show [x]\n    \"a\"\n"}}},
      {"a selected method beside another module's of its name", "main.tvn",
       {{"main.tvn", "use \"a\"\n  show\n  A\nuse \"b\"\n\nimplement A String\n  show [s]\n    \"as\"\n\n[(show 1) (show \"s\") (b.show 2)]\n"},
        {"a.tvn", "protocol A\n  show [x] -> String\n\nimplement A Int\n  show [x]\n    \"a\"\n"},
        {"b.tvn", "protocol B\n  show [x] -> String\n\nimplement B Int\n  show [x]\n    \"b\"\n"}}},
      {"a method named like a view tag", "main.tvn",
       {{"main.tvn", "protocol Para\n  p [x] -> String\n\nimplement Para Int\n  p [x]\n    str (+ x 1)\n\n[(p 3) (p 4)]\n"}}},
      {"a view tag beside another module's method of its name", "main.tvn",
       {{"main.tvn", "use \"a\"\n\n[(a.p 3) (length [(p \"x\")])]\n"},
        {"a.tvn", "protocol Para\n  p [x] -> String\n\nimplement Para Int\n  p [x]\n    str x\n"}}},
  };
  for (const auto& c : methods) {
    // The reverse of the refused cases: the native compiler has to accept these first, so that the
    // Same below speaks of matching values.
    ASSERT_TRUE(compiler::CompileFiles(c.entry, c.files)) << c.what;
    comparison got = compareCompilers(c.entry, c.files);
    EXPECT_EQ(got.outcome, verdict::Same) << c.what << ": " << got.explanation;
  }
  // The reader problem is placed in the module that has it.
  auto placed = CompileFilesEntry("main.tvn", refused[2].files, "");
  ASSERT_FALSE(placed);
  // The error names b.tvn, not the entry that imports it. In that module the open quote is on the
  // second line, after two blanks, hence 2:3.
  EXPECT_EQ(placed.error().text(), "b.tvn:2:3: unclosed string");
}

// Which standard modules the firmware compiles when a program imports
// them; the others are outside its subset.
TEST(Differential, StandardModulesEitherCompileOrAreOutside) {
  // Collects the names of the modules on which the verdict was Same. The list is reported and not
  // compared with a fixed one, so adding a standard module doesn't require a change here.
  std::vector<std::string> compiled;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(TAVRINE_SOURCE_DIR) + "/stdlib/std")) {
    std::string name = entry.path().stem().string();
    // The program does nothing but import the module and give 1, so the verdict depends on whether
    // the module itself compiles.
    compiler::SourceFiles files = {{"main.tvn", "use \"std/" + name + "\"\n1\n"}};
    comparison got = compareCompilers("main.tvn", files);
    EXPECT_NE(got.outcome, verdict::Differs) << name << ": " << got.explanation;
    if (got.outcome == verdict::Same) compiled.push_back(name);
  }
  // The order of a directory iteration is unspecified, so the names are sorted to keep the printed
  // list the same from run to run.
  std::sort(compiled.begin(), compiled.end());
  std::string list;
  for (const auto& n : compiled) list += n + " ";
  // Puts the list into the test report as a property, in addition to the line printed below.
  // Neither affects whether the test passes.
  RecordProperty("compiled", list);
  std::cout << "standard modules the firmware compiles: " << list << "\n";
}

// An application's name, surface, capabilities and what its main function
// answers for two arguments.
std::string applicationOutcome(const compiler::Expected<compiler::CompiledApplication>& app) {
  // As in testOutcomes, a refusal is turned into text. Callers that need an accepted application
  // check that the string doesn't start with "refused".
  if (!app) return "refused: " + app.error().text();
  // The string grows part by part, and later returns hand back what has been gathered so far. A
  // lifecycle that fails early thus gives a shorter text that ends at the failing stage.
  std::string out = app->Name + "/" + app->Surface + "/";
  for (const auto& c : app->Capabilities) out += c + ",";
  // Functions of an application are identified by number, and each call is a run of its own with
  // the full limits. State passes between calls only through the values handed on below.
  auto call = [&](uint32_t function, std::vector<value::Value> args) {
    return bytecode::ExecuteFunctionWithHost(comparisonLimits(), nullptr, function, std::move(args), app->Module);
  };
  // Views by their tags, properties and children, as a host reads them.
  auto shown = [](const auto& run) {
    // The result is first brought into its public form and made into JSON text. This is a longer
    // way than in runOutcome, because an application's functions may return views, whose content
    // has to appear in the comparison.
    return run ? value::stringifyValue(value::jsonStringify(value::publicRegisterValue(*run)))
               : "failed: " + run.error().text();
  };
  // A main function marks an application that is run once, such as a cli or server one. It has no
  // lifecycle, so the function returns from here and Init, Update and View aren't touched.
  if (app->Main) {
    // One argument, which is itself a list of two strings. With it, the greet program joins the
    // two with a plus sign and gives hello a+b.
    std::vector<value::Value> args = {value::makeList({value::makeString("a"), value::makeString("b")})};
    return out + "/" + shown(call(*app->Main, std::move(args)));
  }
  // A lifecycle: init, the start message (or a plain one) through update
  // with as many operands as it takes, then the view of both models.
  auto model = call(app->Init, {});
  out += "/init " + shown(model);
  // Without a model there is nothing to pass to update or view, and reading the result would be an
  // error, so the text ends with the failure of init.
  if (!model) return out;
  // Used when the application declares no start message. Its content shows up in the results: the
  // app named term stores it among its keys.
  value::Value message = value::makeString("tick");
  // The start message comes from a function of the application and replaces the default. In the
  // app named started, "go" is appended to [0], so the view goes from 1 to 2.
  if (app->Start) {
    auto started = call(*app->Start, {});
    out += "/start " + shown(started);
    if (!started) return out;
    message = *started;
  }
  std::vector<value::Value> operands = {*model};
  // An update with three parameters takes the model, a pane's name and the event, in this order,
  // so the name has to go in before the message. The app named panes answers "pane:tick". With two
  // parameters the operand is left out.
  if (app->Module.Functions[app->Update].Parameters == 3) operands.push_back(value::makeString("pane"));
  operands.push_back(message);
  // The operands are moved into the call and not used again. The model was copied into them, so
  // *model still holds the first model for the view below.
  auto updated = call(app->Update, std::move(operands));
  out += "/update " + shown(updated);
  // The first model is shown even when update failed, which keeps the view comparable in that
  // case.
  out += "/view " + shown(call(app->View, {*model}));
  // The second view needs the updated model and is left out if there is none. The failure of
  // update is already part of the text by then.
  if (updated) out += "/view " + shown(call(app->View, {*updated}));
  return out;
}

TEST(Differential, CommandLineApplicationsLowerTheirMain) {
  // Covers a main with capabilities, one without, an asynchronous one and a server's handler.
  const char* cases[] = {
      "app greet\n  cli\n    main main\n  capabilities [time files]\n\n"
      "def main [args]\n  concat \"hello \" (join args \"+\")\n",
      "app bare\n  cli\n    main run\n\ndef run [args]\n  length args\n",
      "app waits\n  cli\n    main run\n\nasync def run [args]\n  let read (await fs.read (first args))\n  Ok (length args)\n",
      "use \"std/server\"\n\napp hello\n  server\n    main handle\n\n"
      "def handle [request: server.Request] -> server.Response\n  server.text 200 \"hello\"\n",
  };
  for (const char* source : cases) {
    compiler::SourceFiles files = {{"main.tvn", source}};
    std::string want = applicationOutcome(compiler::CompileApplicationFilesContext(Cancellation(), "main.tvn", files));
    // Two refusals with the same text would be equal below. This line makes sure that what is
    // compared is the outcome of an accepted application.
    EXPECT_FALSE(want.starts_with("refused")) << want;
    // The whole strings are compared, with columns left in, so the name, surface, capabilities and
    // result have to agree exactly.
    EXPECT_EQ(applicationOutcome(CompileApplicationFiles("main.tvn", files)), want) << source;
  }
}

// Desktop and terminal applications: lifecycles over plain values, view
// elements with their sequences and handlers, workspaces of terminals and
// commands.
TEST(Differential, PortableApplicationsLowerTheirLifecycle) {
  // Each program adds something to the lifecycle. In the first, the model has n at 1 and the label
  // n!, so the views read n! 1 before the update and n! 2 after it. Later ones cover start
  // messages, views without an update, handlers, bindings, workspaces, styles and panes.
  const char* cases[] = {
      "app counter\n  gui\n    model\n      :n 1\n      :label\n        concat \"n\" \"!\"\n    update step\n    view show\n"
      "  capabilities [storage]\n\n"
      "def step [model message]\n  assoc model \"n\" (+ (get model \"n\") 1)\n\n"
      "def show [model]\n  \"{(get model \"label\")} {(get model \"n\")}\"\n",
      "app started\n  gui\n    init begin\n    update step\n    start \"go\"\n    view show\n\n"
      "def begin []\n  [0]\n\ndef step [model message]\n  append model message\n\ndef show [model]\n  length model\n",
      "app still\n  gui\n    view show\n\ndef show []\n  \"fixed\"\n",
      "app plain\n\ndef view []\n  [1 2]\n",
      "app term\n  tui\n    model\n      :keys []\n    update key\n    view show\n\n"
      "def key [model event]\n  assoc model \"keys\" (append (get model \"keys\") event)\n\n"
      "def show [model]\n  join (get model \"keys\") \",\"\n",
      "app viewed\n  gui\n    model\n      :items [\"a\" \"b\"]\n      :on true\n    update step\n    view show\n\n"
      "def step [model message]\n  assoc model \"on\" false\n\n"
      "def show [model]\n  div :class \"list\"\n    h1 \"Items\"\n    when (get model \"on\")\n      p \"shown\"\n"
      "    for item in (get model \"items\") :key item\n      li item\n    for n in [1 2]\n      span (str n)\n"
      "    views\n      br\n      span :title \"t\" \"x\"\n    button\n      :on-click\n        assoc model \"on\" false\n      \"off\"\n"
      "    input\n      :on-input\n        assoc model \"text\" value\n    views\n"
      "    input :bind model.text :placeholder \"name\"\n",
      "app screens\n  tui\n    model\n      :n 1\n    update key\n    view show\n\n"
      "def key [model event]\n  command\n    :run (call clock.now)\n    :model model\n    :ok key\n    :error key\n\n"
      "def show [model]\n  workspace 80 24\n    split \"row\" 40\n      pane \"a\" \"A\"\n        terminal 40 24\n"
      "          text 0 0 (str (get model \"n\")) \"white\"\n          cursor 1 1\n"
      "      pane \"b\" \"B\"\n        terminal 40 24\n          glyph 2 3 \"#\" \"red\"\n",
      "app styled\n  gui\n    model\n      :text \"#fff\"\n    update step\n    view show\n\n"
      "def step [model message]\n  model\n\n"
      "def show [model]\n  div\n    :style\n      layout row\n      gap 4\n      padding 1.5\n      margin 0 auto\n"
      "      border 1 px solid\n      width fill\n      rounded small\n      text-weight bold\n      align center\n"
      "      justify between\n      wrap true\n      grow false\n      keep-together true\n      foreground \"#fff\"\n"
      "      background model.text\n      text-size 1.2 rem\n      variable accent blue\n      shadow medium\n"
      "      max-height 50 percent\n      top -2\n      padding-top 0\n      opacity 0.5\n      transition all 0.2 s\n"
      "    span\n      :style\n        columns 3\n        min-width 1e3\n        text-weight 300\n        rounded 2\n"
      "        height fit\n      \"y\"\n    p\n      :style\n        layout grid\n        columns 2\n      \"z\"\n"
      "    p\n      :style\n        dict\n          :color \"red\"\n      \"w\"\n",
      "app sheet\n  gui\n    view show\n\n"
      "def show []\n  div\n    styles\n      style card\n        padding 4\n        background white\n        on-hover\n"
      "          background gray\n        when-disabled\n          opacity 0.5\n      style title-2\n        text-weight bold\n"
      "      when-width-below 40 rem\n        style card\n          padding 2\n      when-width-above 600 px\n"
      "        style wide\n          columns 2\n      when-printing\n        style card\n          shadow none\n"
      "    div :class \"card\" \"x\"\n",
      "app panes\n  tui\n    init begin\n    update key\n    view show\n\n"
      "def begin []\n  0\n\ndef key [model pane event]\n  concat pane \":\" event\n\ndef show [model]\n  str model\n",
  };
  for (const char* source : cases) {
    compiler::SourceFiles files = {{"main.tvn", source}};
    std::string want = applicationOutcome(compiler::CompileApplicationFilesContext(Cancellation(), "main.tvn", files));
    EXPECT_FALSE(want.starts_with("refused")) << want;
    // A difference in a view's tags, properties or children would show here too, as
    // applicationOutcome writes out the views of both models.
    EXPECT_EQ(applicationOutcome(CompileApplicationFiles("main.tvn", files)), want) << source;
  }
  // Applications the native compiler refuses. The firmware must decline them with the subset code,
  // so that the native error is the one that stands.
  const char* refused[] = {
      "app g\n  gui\n    update step\n    view show\n\ndef step [m e]\n  m\n\ndef show []\n  1\n",
      "app t\n  tui\n    view show\n\ndef show []\n  1\n",
      "app t\n  tui\n    model\n      :n 1\n    update key\n    view show\n\ndef key [m]\n  m\n\ndef show [m]\n  1\n",
      "app g\n  gui\n    init begin\n    view show\n\ndef begin []\n  1\n",
      "app plain\n\ndef view [model]\n  1\n",
      "app g\n  gui\n    view show\n\ndef show []\n  styles\n    when-width-above 600 foo\n      style wide\n        columns 2\n",
      "app t\n  tui\n    model\n      :n 0\n    update key\n    view show\n\ndef key [m e]\n  m\n\n"
      "def show [m]\n  terminal 20 5\n    for i in [1 2]\n      text 0 i (str i) \"red\"\n",
  };
  for (const char* source : refused) {
    compiler::SourceFiles files = {{"main.tvn", source}};
    auto native = compiler::CompileApplicationFilesContext(Cancellation(), "main.tvn", files);
    EXPECT_FALSE(native) << source;
    auto selfHosted = CompileApplicationFiles("main.tvn", files);
    ASSERT_FALSE(selfHosted) << source;
    // Stricter than a check for any refusal: an error in the firmware's own words would fail here.
    // The applications for which it does give the native wording are tested in
    // RefusedApplicationsGiveTheSameError.
    EXPECT_TRUE(outsideSubset(selfHosted.error())) << source << ": " << selfHosted.error().text();
  }
  auto viewed = CompileApplicationFiles("main.tvn", {{"main.tvn", "app g\n  gui\n    view v\n\ndef v []\n  text \"hi\"\n"}});
  ASSERT_FALSE(viewed);
  // This program is put to the firmware alone, so nothing is said here about what the native
  // compiler makes of it.
  EXPECT_TRUE(outsideSubset(viewed.error())) << viewed.error().text();
}

// Applications both compilers refuse for what they declare, with the same
// message at the same line and column.
TEST(Differential, RefusedApplicationsGiveTheSameError) {
  // A valid application in which init, update and view are functions declared further down. Each
  // of the first three cases changes one of these declarations and leaves the header as it is.
  const std::string lifecycle =
      "app counter\n  gui\n    init begin\n    update step\n    view show\n\n"
      "def begin []\n  0\n\ndef step [model message]\n  model\n\ndef show [model]\n  str model\n";
  // Searches for the declaration with its opening bracket, so the mention of the same name in the
  // header isn't hit. Four characters, def and its blank, are replaced by async def and a blank.
  auto declaredAsync = [&](const std::string& name) {
    std::string source = lifecycle;
    // The change is made below the header, so the reported places stay the same: in the line of
    // init, four blanks and init with its blank end at column 9, which puts begin at 3:10.
    return source.replace(source.find("def " + name + " ["), 4, "async def ");
  };
  const std::string clicks =
      "app clicker\n  gui\n    model\n      :n 0\n    update step\n    view show\n\n"
      "variant Msg\n  Pick index: Int\n  Typed\n\ndef step [model message]\n  model\n\n";
  // The expected error is written out in full with line and column. A change to the shared text
  // above therefore has to be carried over into these numbers.
  const struct {
    const char* what;
    std::string source;
    const char* error;
  } cases[] = {
      {"an async init", declaredAsync("begin"), "main.tvn:3:10: init function must be synchronous and pure"},
      {"an async update", declaredAsync("step"), "main.tvn:4:12: update function must be synchronous and pure"},
      {"an async view", declaredAsync("show"), "main.tvn:5:10: view function must be synchronous and pure"},
      {"a case with a payload for a click", clicks + "def show [model]\n  div\n    button :on-click Pick \"x\"\n",
       "main.tvn:17:12: :on-click requires a zero-argument message constructor"},
      {"a case with a payload for a click on its own line",
       clicks + "def show [model]\n  div\n    button\n      :on-click Pick\n      \"x\"\n",
       "main.tvn:18:7: :on-click requires a zero-argument message constructor"},
      {"a case without a payload for input", clicks + "def show [model]\n  input :on-input Typed\n",
       "main.tvn:16:9: :on-input requires a unary message constructor"},
      {"a cli main that names no function", "app tool\n  cli\n    main main\n\ndef run [args]\n  1\n",
       "main.tvn:3:10: function main is not defined"},
  };
  for (const auto& c : cases) {
    compiler::SourceFiles files = {{"main.tvn", c.source}};
    auto native = compiler::CompileApplicationFilesContext(Cancellation(), "main.tvn", files);
    ASSERT_FALSE(native) << c.what;
    // Checks the native text against the table first. If it no longer holds, the failure points at
    // the expectation and not at the firmware.
    EXPECT_EQ(native.error().text(), c.error) << c.what;
    auto selfHosted = CompileApplicationFiles("main.tvn", files);
    ASSERT_FALSE(selfHosted) << c.what;
    // Unlike the macro tests, this compares the columns as well, without linesOnly: for these
    // errors the firmware must give the full place.
    EXPECT_EQ(selfHosted.error().text(), native.error().text()) << c.what;
  }
}

// Reads the file in binary, so line endings reach the compilers as they are stored. A file that
// can't be opened gives an empty string.
std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every program of the tree the native compiler takes: the firmware either
// says it is outside its subset or gives a module of the same value.
TEST(Differential, TheExamplesAndStandardTestsAgree) {
  namespace fs = std::filesystem;
  const fs::path root(TAVRINE_SOURCE_DIR);
  std::vector<fs::path> programs;
  for (const char* dir : {"examples", "stdlib/tests"})
    for (const auto& entry : fs::recursive_directory_iterator(root / dir))
      if (entry.path().extension() == ".tvn") programs.push_back(entry.path());
  // Guards against passing without having tested anything, for example when the directories hold
  // no programs or are not the expected ones.
  ASSERT_GT(programs.size(), 10u);
  int testModules = 0;
  for (const fs::path& path : programs) {
    // Each program is compiled alone under the name main.tvn, whatever its real path is, so both
    // compilers see the same single file.
    compiler::SourceFiles files = {{"main.tvn", fileText(path)}};
    comparison got = compareCompilers("main.tvn", files);
    EXPECT_NE(got.outcome, verdict::Differs) << path << ": " << got.explanation;
    // Files that aren't test modules are finished after the plain comparison. The rest are
    // compiled a second time on the road for tests, under a name that ends in _test.tvn.
    if (!path.filename().string().ends_with("_test.tvn")) continue;
    // A test module: the same tests with the same outcomes, unless the
    // firmware says the module is outside its subset.
    files = {{"main_test.tvn", fileText(path)}};
    auto selfHosted = CompileTestsFiles("main_test.tvn", files);
    // Only the subset code is skipped. A test module the firmware refuses for another reason goes
    // on to the comparison, where its text has to equal the native outcome.
    if (!selfHosted && outsideSubset(selfHosted.error())) continue;
    // Counted after the skip, so the number printed at the end leaves out the modules the firmware
    // declined.
    ++testModules;
    EXPECT_EQ(testOutcomes(selfHosted),
              testOutcomes(compiler::CompileTestsFilesContext(Cancellation(), "main_test.tvn", files)))
        << path;
  }
  std::cout << "standard test modules both compilers compile: " << testModules << "\n";
}

// The tree's programs: the examples, the standard tests, each standard
// module imported on its own and the documentation's code blocks.
struct corpusProgram {
  // The name is for reports: a path relative to the source tree, with # and a number for a block
  // of a document, or std/ and a module's name. The program itself is always filed as main.tvn.
  std::string name;
  compiler::SourceFiles files;
};

// Goes through a document line by line with one flag for being inside a block. A block that is
// never closed is not returned, since blocks are stored when their closing fence is met.
std::vector<std::string> documentationBlocks(const std::string& text) {
  std::vector<std::string> blocks;
  std::istringstream lines(text);
  std::string line, block;
  bool inside = false;
  while (std::getline(lines, line)) {
    // Only a line that is exactly this fence opens a block; fences of other languages are passed
    // over. Being inside is tested first, so the same line within a block counts as its end.
    if (!inside && line == "```tvn") {
      inside = true;
      block.clear();
    } else if (inside && line.starts_with("```")) {
      // The fence lines themselves are not added to the block, only what stands between them.
      inside = false;
      blocks.push_back(block);
    } else if (inside) {
      // getline removes the line break, so it is put back. It matters because the programs'
      // structure depends on their lines.
      block += line + "\n";
    }
  }
  return blocks;
}

// Gathers the programs in a fixed order: the files of the three directories by path, with a
// document's blocks in the order they appear, and then the standard modules by name.
std::vector<corpusProgram> corpus() {
  namespace fs = std::filesystem;
  const fs::path root(TAVRINE_SOURCE_DIR);
  std::vector<corpusProgram> programs;
  std::vector<fs::path> paths;
  for (const char* dir : {"examples", "stdlib/tests", "docs"})
    for (const auto& entry : fs::recursive_directory_iterator(root / dir)) paths.push_back(entry.path());
  // Sorted so that the runs are repeatable. The corpus test keeps the first program met for each
  // construct as its example, and with an unspecified order that example would vary.
  std::sort(paths.begin(), paths.end());
  for (const fs::path& path : paths) {
    std::string name = fs::relative(path, root).string();
    // A program file becomes one entry. Files that are neither programs nor documents are left out
    // by the next line.
    if (path.extension() == ".tvn") programs.push_back({name, {{"main.tvn", fileText(path)}}});
    if (path.extension() != ".md") continue;
    // Starts again for each document and is raised before use, so the first block of a document
    // ends in #1.
    int index = 0;
    for (const std::string& block : documentationBlocks(fileText(path)))
      programs.push_back({name + "#" + std::to_string(++index), {{"main.tvn", block}}});
  }
  std::vector<std::string> modules;
  for (const auto& entry : fs::directory_iterator(root / "stdlib/std"))
    if (entry.path().extension() == ".tvn") modules.push_back(entry.path().stem().string());
  std::sort(modules.begin(), modules.end());
  // The smallest program that brings in the module, as in the test of standard modules, so a
  // verdict on it is one on the module.
  for (const std::string& m : modules) programs.push_back({"std/" + m, {{"main.tvn", "use \"std/" + m + "\"\n1\n"}}});
  return programs;
}

// The programs written inline in the native compiler's tests: each run of
// adjacent C++ string literals, unescaped, that reads as a program of
// several lines. Fragments and expected texts among them are refused by
// both compilers and count as such.
std::vector<corpusProgram> inlinePrograms() {
  namespace fs = std::filesystem;
  const fs::path root(TAVRINE_SOURCE_DIR);
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root / "tests/compiler"))
    if (entry.path().extension() == ".cpp") paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  std::vector<corpusProgram> programs;
  for (const fs::path& path : paths) {
    // The C++ source is scanned as plain characters. Only string literals are recognised, which is
    // enough to collect texts that are later tried on the compilers anyway.
    const std::string text = fileText(path);
    // Collects the unescaped text of the current run of literals. It is cleared when a new run
    // begins and not when one ends, so the flag below decides whether its content still counts.
    std::string program;
    bool joined = false;  // only blanks since the last literal's end
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      // A quote after an apostrophe is taken for a character literal and one after R for a raw
      // string, and neither opens a literal here. The test for i == 0 keeps the look at the
      // previous character within the text.
      if (c == '"' && (i == 0 || (text[i - 1] != '\'' && text[i - 1] != 'R'))) {
        // Adjacent literals form one string in C++, so the text is kept when only blanks lay
        // between them. Otherwise the literal begins a new program.
        if (!joined) program.clear();
        // Reads up to the closing quote and leaves i on it. The outer loop's own step then moves
        // past the quote, so it isn't taken for the start of another literal.
        for (++i; i < text.size() && text[i] != '"'; ++i) {
          // An ordinary character is copied. A backslash as the very last character of the file is
          // treated the same way, because there is no character after it to read.
          if (text[i] != '\\' || i + 1 >= text.size()) {
            program += text[i];
            continue;
          }
          // Moves i onto the escaped character, so an escaped quote is consumed here and doesn't
          // end the literal.
          char e = text[++i];
          // The letters n, t and r become the control characters they stand for. Other escaped
          // characters stand for themselves, which is right for quotes and backslashes.
          program += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
        }
        joined = true;
        continue;
      }
      // Blanks and line breaks leave the run open, so literals on successive lines are joined. Any
      // other character outside a literal closes it.
      if (c == ' ' || c == '\n') continue;
      // The run is judged at the first character after it. It has to have at least two line
      // breaks, end with one and begin with a declaration: "def f []\n" followed by "  1\n" is
      // kept, while a lone message or a path is not.
      if (joined && std::count(program.begin(), program.end(), '\n') >= 2 && program.ends_with("\n") &&
          (program.starts_with("def ") || program.starts_with("let ") || program.starts_with("record ") ||
           program.starts_with("variant ") || program.starts_with("app ")))
        programs.push_back({fs::relative(path, root).string(), {{"main.tvn", program}}});
      // Closes the run whether or not it was kept. Without this, the same text would be added
      // again at each further character, and the next literal would be joined to it.
      joined = false;
    }
  }
  return programs;
}

// Tells a gap in the firmware from a program nobody compiles. Both roads are tried because an
// application may be refused on the plain road and accepted on its own, and the second is compiled
// only when the first refuses.
bool nativeAccepts(const compiler::SourceFiles& files) {
  return compiler::CompileFiles("main.tvn", files) ||
         compiler::CompileApplicationFilesContext(Cancellation(), "main.tvn", files);
}

// How far the firmware covers the tree: every program either agrees with
// the native compiler or is answered B0001; the counts and the constructs
// that block the most programs are printed.
TEST(Differential, TheCorpusAgreesOrIsOutside) {
  // Counts programs by the construct that made the firmware decline them. The map's key is the
  // message with its place and fixed wording removed, so the same construct in different programs
  // falls together.
  std::map<std::string, int> blockers;
  std::map<std::string, std::string> example;
  // Each program raises exactly one of the four counters. refused holds those that neither
  // compiler takes, so that outside is left as the measure of what the firmware still lacks.
  int same = 0, outside = 0, differs = 0, refused = 0;
  const std::string prefix = "not supported by the self-hosted compiler: ";
  for (const corpusProgram& program : corpus()) {
    comparison got = compareCompilers("main.tvn", program.files);
    if (got.outcome == verdict::Same) ++same;
    // B0001 for a program the native compiler refuses too (a test module
    // on the plain road, a fragment) leaves the native error standing, as
    // it should: only the others are gaps.
    if (got.outcome == verdict::Outside && !nativeAccepts(program.files)) ++refused;
    else if (got.outcome == verdict::Outside) {
      ++outside;
      // The explanation consists of a place, the fixed wording and the construct. Searching for
      // the wording splits it; if it isn't found, the whole explanation serves as the key.
      size_t at = got.explanation.find(prefix);
      std::string what = at == std::string::npos ? got.explanation : got.explanation.substr(at + prefix.size());
      // Remembers the first program for each construct, with the place taken from before the fixed
      // wording. It has to come before the increment below, which creates the key and would make
      // contains true. When the wording was not found, the place is left empty.
      if (!blockers.contains(what)) example[what] = program.name + ", " + got.explanation.substr(0, at == std::string::npos ? 0 : at);
      ++blockers[what];
    }
    if (got.outcome == verdict::Differs) ++differs;
    // Only a difference fails the test. The number of programs the firmware declines is reported
    // but has no bound here.
    EXPECT_NE(got.outcome, verdict::Differs) << program.name << ": " << got.explanation;
  }
  // A map is ordered by its keys, so the pairs are copied into a vector, count first, to be sorted
  // by frequency.
  std::vector<std::pair<int, std::string>> ranked;
  for (const auto& [what, count] : blockers) ranked.push_back({count, what});
  // Compares the counts alone, with the largest first. Constructs with equal counts may come out
  // in either order.
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::cout << "corpus: " << same << " agree, " << outside << " answer B0001, " << refused
            << " answer B0001 where the native compiler refuses too, " << differs << " differ\n";
  for (const auto& [count, what] : ranked) std::cout << "  " << count << "  " << what << " (" << example[what] << ")\n";
  // Records the two main figures in the test report, where they can be followed without reading
  // the printed text.
  RecordProperty("agree", same);
  RecordProperty("outside", outside);
}

// The same measure over the native compiler's inline test programs,
// printed only: they are written to probe the native compiler's types and
// messages, which the firmware need not match where a program is refused.
TEST(Differential, TheNativeCompilersTestProgramsAreMeasured) {
  std::map<std::string, int> blockers;
  int same = 0, outside = 0, differs = 0, refused = 0;
  const std::string prefix = "not supported by the self-hosted compiler: ";
  // Differences are kept and printed at the end instead of being raised as failures, in contrast
  // to the corpus test.
  std::vector<std::string> differing;
  std::vector<corpusProgram> programs = inlinePrograms();
  // The programs are found by a text scan, so a change in how the native tests are written could
  // leave it with almost none. This check notices that; it is the only one in the test that can
  // fail.
  ASSERT_GT(programs.size(), 50u);
  for (const corpusProgram& program : programs) {
    comparison got = compareCompilers("main.tvn", program.files);
    if (got.outcome == verdict::Same) ++same;
    // The same split as in the corpus test: a program the native compiler refuses as well is not
    // counted as a gap in the firmware.
    if (got.outcome == verdict::Outside && !nativeAccepts(program.files)) ++refused;
    else if (got.outcome == verdict::Outside) {
      ++outside;
      size_t at = got.explanation.find(prefix);
      // The constructs are only counted here. No example is kept, since an inline program's name
      // gives just the C++ file it came from.
      ++blockers[at == std::string::npos ? got.explanation : got.explanation.substr(at + prefix.size())];
    }
    if (got.outcome == verdict::Differs) {
      ++differs;
      // Cut to 160 characters, because an explanation may hold two whole values or error texts and
      // up to forty of them are printed.
      differing.push_back(program.name + ": " + got.explanation.substr(0, 160));
    }
  }
  std::vector<std::pair<int, std::string>> ranked;
  for (const auto& [what, count] : blockers) ranked.push_back({count, what});
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::cout << "inline programs: " << programs.size() << ": " << same << " agree, " << outside << " answer B0001, "
            << refused << " answer B0001 where the native compiler refuses too, " << differs << " differ\n";
  // Prints at most the fifteen most frequent constructs. The test on the size comes first, so a
  // shorter list ends the loop before it is indexed out of range.
  for (size_t i = 0; i < ranked.size() && i < 15; ++i)
    std::cout << "  " << ranked[i].first << "  " << ranked[i].second << "\n";
  for (size_t i = 0; i < differing.size() && i < 40; ++i) std::cout << "  differs: " << differing[i] << "\n";
}

}  // namespace
}  // namespace tavrine::selfhost
