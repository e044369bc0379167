// Signature inference and closed parameters, read off the parameter and
// result types of the compiled functions.
#include <gtest/gtest.h>

#include "bytecode/codec.h"
#include "compiler/assembly/call_types.h"
#include "compiler/optimiser/pass_differential.h"
#include "compiler/program_compiler.h"
#include "core_harness.h"

namespace tavrine::compiler::testing {
namespace {

// "name(param types) -> result" of the module's function `name`.
std::string signatureOf(const fileList& files, const std::string& name) {
  // The hook changes nothing and reports success. The `never called` case needs an uncalled
  // function to be present in the compiled module, or the result would be "no function f".
  EntryHook keep = [](const std::string&, linkedUnit&, phase0::Module&, const unitTable&) -> Expected<void> { return {}; };
  auto m = compileFilesContext(Cancellation(), "main.tvn", filesOf(files), keep);
  // A failed compilation comes back as text, so the comparison in the caller fails and shows the
  // compiler's message.
  if (!m) return "error: " + m.error().text();
  for (const auto& f : m->Functions) {
    // Compiled names carry their module's path, so this finds functions of main.tvn and none of a
    // standard module with the same short name.
    if (f.Name != "main.tvn::" + name) continue;
    std::string out = name + "(";
    // The comma goes before every type but the first and has no space after it, so expected
    // signatures read f(Int,Int).
    for (size_t i = 0; i < f.ParameterTypes.size(); ++i) out += (i ? "," : "") + f.ParameterTypes[i];
    return out + ") -> " + f.ResultType;
  }
  return "no function " + name;
}

struct signatureCase {
  const char* what;
  std::string program;
  std::string function;
  std::string signature;
};

// A parameter closes to a type when the calls agree on a concrete one: `f 1` and `f 2` give Int,
// `f 1` and `f "s"` leave Any. Agreement is on the full type, so `[1 2]` and `["a"]` leave Any
// although both are vectors. Using f as a value, as in `apply f 1` or `[f]`, also leaves Any, even
// beside a direct call with an Int.
TEST(Specialisation, ParametersEveryCallAgreesOn) {
  const signatureCase cases[] = {
      {"Int at every call", "def f [x]\n  x\nf 1\nf 2", "f", "f(Int) -> Int"},
      {"an Int and a String", "def f [x]\n  x\nf 1\nf \"s\"", "f", "f(Any) -> Any"},
      {"a Float", "def f [x]\n  x\nf 1.5", "f", "f(Any) -> Any"},
      {"one vector type", "def f [x]\n  x\nf [1 2]\nf [3]", "f", "f(Vector<Int>) -> Vector<Int>"},
      {"two vector types", "def f [x]\n  x\nf [1 2]\nf [\"a\"]", "f", "f(Any) -> Any"},
      {"a function passed as a value", "def f [x]\n  x\ndef apply [g v]\n  g v\napply f 1\nf 2", "f", "f(Any) -> Any"},
      {"a function stored in a vector", "def f [x]\n  x\nlet fs [f]\nf 2", "f", "f(Any) -> Any"},
      {"calls in constants count", "def f [x]\n  x\nconst c (f 1)\nf 2", "f", "f(Int) -> Int"},
      {"never called", "def f [x]\n  x\n1", "f", "f(Any) -> Any"},
      {"annotated parameters stay", "def f [x: Number]\n  x\nf 1", "f", "f(Number) -> Number"},
      {"recursion that agrees", "def count [n]\n  if (<= n 0)\n    0\n    + 1 (count (- n 1))\ncount 5", "count",
       "count(Int) -> Any"},
      {"recursion that disagrees", "def d [x]\n  if (= x 0)\n    d \"zero\"\n    x\nd 0", "d", "d(Any) -> Any"},
      {"a generic function made plain", "def id<T> [x: T] -> T\n  x\nid 3\nid 4", "id", "id(Int) -> Int"},
      {"a generic function called with two types", "def id<T> [x: T] -> T\n  x\nid 3\nid \"s\"", "id", "id(Any) -> Any"},
      {"inferred from the body", "def inc [x]\n  + x 1\ninc 1", "inc", "inc(Int) -> Int"},
      {"a later callee", "def f [x]\n  g x\ndef g [y: Int] -> Int\n  y\nf 1", "f", "f(Int) -> Int"},
      // Typed functions settle nothing by their calls; the one open
      // parameter or generic function beside them still does.
      {"the one open parameter beside typed functions", "def t [y: Int] -> Int\n  y\ndef f [x]\n  x\nf (t 1)", "f",
       "f(Int) -> Int"},
      {"an open parameter after a typed one", "def f [a: Int b]\n  b\nf 1 2\nf 3 4", "f", "f(Int,Int) -> Int"},
      {"the one generic function beside typed functions", "def t [y: Int] -> Int\n  y\ndef id<T> [x: T] -> T\n  x\nid (t 3)",
       "id", "id(Int) -> Int"},
  };
  for (const auto& c : cases) {
    std::string got = signatureOf({{"main.tvn", c.program}}, c.function);
    EXPECT_EQ(got, c.signature) << c.what;
  }
}

// The neighbours of `total`, none of which lowers speculatively: an
// untyped value appended to a typed vector lowers only boxed, as the final
// lowering binds it. `fill` names nothing else; `feed` calls `total`.
const std::string kBag = "record Bag\n  items: Vector[Int]\n  n: Int\n";
// Adds up xs from index i to the end. For `range 0 60` from 0 that is 0 + 1 + ... + 59 = 1770, the
// value the cases below expect.
const std::string kTotal = "def total [xs i]\n  if (>= i (length xs)) 0 (+ (get xs i) (total xs (+ i 1)))\n";
// Counts i down to 0, appending i to the bag's items and the bag as it was before that to olds.
// The result is the pair [b olds], so `length (fill 2 bag [])` is 2 because of the pair, not
// because of the argument 2.
const std::string kFill =
    "def fill [i b: Bag olds]\n  if (<= i 0) [b olds]\n    fill (- i 1)\n      with b\n"
    "        :items (append b.items i)\n      append olds b\n";
// With the empty bag of the entry, `feed 3 bag` totals [3] and gives 3.
const std::string kFeed = "def feed [i b: Bag]\n  let more (append b.items i)\n  total more 0\n";
// Needs kBag and kTotal earlier in the program. Each case appends a final vector whose printed
// form is the value it expects.
const std::string kEntry = "let v (total (range 0 60) 0)\nlet bag\n  Bag\n    :items []\n    :n 0\n";

// Whether a function's parameters close must not hang on a function that
// neither calls it nor is called by it, wherever that stands.
TEST(Specialisation, AFunctionsClosingIgnoresItsNeighbours) {
  // `def fill` is 8 characters, so the rest begins at the parameter list and just the declared
  // name changes. The call inside the body still names fill, so a program using fill2 must contain
  // kFill as well.
  const std::string fill2 = "def fill2" + kFill.substr(8);
  struct neighbourCase {
    const char* what;
    std::string program, function, signature, value;
  } cases[] = {
      {"alone", kBag + kTotal + kEntry + "[v]", "total", "total(Vector<Int>,Int) -> Any", "= [1770]"},
      {"a neighbour after", kBag + kTotal + kFill + kEntry + "[v]", "total", "total(Vector<Int>,Int) -> Any",
       "= [1770]"},
      {"a neighbour before", kBag + kFill + kTotal + kEntry + "[v]", "total", "total(Vector<Int>,Int) -> Any",
       "= [1770]"},
      {"neighbours around", kBag + kFill + kTotal + fill2 + kEntry + "[v]", "total", "total(Vector<Int>,Int) -> Any",
       "= [1770]"},
      {"a neighbour the entry calls", kBag + kTotal + kFill + kEntry + "[v (length (fill 2 bag []))]", "total",
       "total(Vector<Int>,Int) -> Any", "= [1770 2]"},
      {"the called neighbour closes too", kBag + kTotal + kFill + kEntry + "[v (length (fill 2 bag []))]", "fill",
       "fill(Int,main.tvn::Bag,Vector<Any>) -> Any", "= [1770 2]"},
      // A caller that lowers only as finally bound is observed so.
      {"a neighbour that calls it", kBag + kTotal + kFeed + kEntry + "[v (feed 3 bag)]", "total",
       "total(Vector<Int>,Int) -> Any", "= [1770 3]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(signatureOf({{"main.tvn", c.program}}, c.function), c.signature) << c.what;
    // A second compilation, without the hook that signatureOf passes, provides the module to run.
    // The check must be an ASSERT, since the module is dereferenced below.
    auto m = CompileFiles("main.tvn", {{"main.tvn", c.program}});
    ASSERT_TRUE(m.has_value()) << c.what << ": " << m.error().text();
    bytecode::clearPreparedMetadata(*m);  // the harness prepares for itself
    EXPECT_EQ(runEveryWay(*m, c.what).text, c.value) << c.what;
  }
}

TEST(Specialisation, ObservationsAndTheirMerge) {
  programCompiler program;
  // The two lists are matched by position: argument 0 is an Int, argument 1 a Vector<Int>.
  std::vector<valueKind> ints{valueKind::Int, valueKind::Vector};
  std::vector<std::string> types{"Int", "Vector<Int>"};
  program.observeCallTypes("f", ints, types);
  program.observeCallTypes("f", ints, types);
  const auto& o = program.callTypes.at("f");
  EXPECT_TRUE(o[0].seen && o[0].consistent && o[0].typeConsistent && o[0].kindConsistent);
  // Two identical calls are not enough for `consistent` when the argument is a vector; the
  // agreement shows in typeConsistent instead.
  EXPECT_FALSE(o[1].consistent);
  EXPECT_TRUE(o[1].typeConsistent);
  // This call passes one argument. Position 0 now has both Int and Untyped, which clears all three
  // of its verdicts, while position 1 keeps its own.
  std::vector<valueKind> other{valueKind::Untyped};
  std::vector<std::string> any{"Any"};
  program.observeCallTypes("f", other, any);
  EXPECT_FALSE(program.callTypes.at("f")[0].consistent);
  EXPECT_FALSE(program.callTypes.at("f")[0].typeConsistent);
  EXPECT_FALSE(program.callTypes.at("f")[0].kindConsistent);
  EXPECT_TRUE(program.callTypes.at("f")[1].typeConsistent);  // not passed this time
  program.observeCallTypes("g", std::vector<valueKind>{valueKind::Int}, std::vector<std::string>{});
  EXPECT_FALSE(program.callTypes.at("g")[0].typeConsistent);  // a missing type name is empty

  // The two maps differ in shape: h has one position in `into` and two in `from`, and k is in
  // `from` alone. The merge must lengthen h to two, with the added position still unseen, and
  // carry k over.
  callTypeMap into, from;
  into["h"] = {callTypeObservation{valueKind::Int, "Int", true, true, true, true}};
  from["h"] = {callTypeObservation{valueKind::Int, "Int", true, true, true, true}, callTypeObservation{}};
  from["k"] = {callTypeObservation{valueKind::String, "String", true, false, true, true}};
  mergeCallTypeObservationMaps(into, from);
  EXPECT_TRUE(into.at("h")[0].consistent);
  EXPECT_EQ(into.at("h").size(), 2u);
  EXPECT_FALSE(into.at("h")[1].seen);
  EXPECT_EQ(into.at("k")[0].typeName, "String");
  // Position 0 of h is now Int on one side and Float on the other. Merging clears the agreement
  // but keeps the kind already in `into`, so the outcome depends on which map is the target.
  from["h"][0] = callTypeObservation{valueKind::Float, "Float", true, false, true, true};
  mergeCallTypeObservationMaps(into, from);
  EXPECT_FALSE(into.at("h")[0].consistent);
  EXPECT_FALSE(into.at("h")[0].typeConsistent);
  EXPECT_EQ(into.at("h")[0].kind, valueKind::Int);
  EXPECT_TRUE(concreteSpecializationType("Vector<Int>"));
  // A marker nested inside a type is enough to refuse it: Vector<^1> fails where Vector<Int>
  // passes.
  for (const char* t : {"", "Any", "Number", "$0", "Vector<^1>"}) EXPECT_FALSE(concreteSpecializationType(t)) << t;
}

}  // namespace
}  // namespace tavrine::compiler::testing
