// Whole programs through assembly: numbering, constants, results, boxing,
// inference, specialisation, protocols, pruning and determinism.
#include <gtest/gtest.h>

#include <thread>

#include "bytecode/codec.h"
#include "compiler/application/application.h"
#include "core_harness.h"

namespace tavrine::compiler::testing {
namespace {

// The module as assembled (an entry hook that changes nothing stops the
// driver from validating, pruning and preparing).
Expected<bytecode::Module> assembled(const fileList& files) {
  EntryHook keep = [](const std::string&, linkedUnit&, phase0::Module&, const unitTable&) -> Expected<void> { return {}; };
  return compileFilesContext(Cancellation(), "main.tvn", filesOf(files), keep);
}

std::string names(const bytecode::Module& m) {
  std::string out;
  for (const auto& f : m.Functions) out += f.Name + " ";
  return out;
}

struct runCase {
  const char* what;
  fileList files;
  std::string result;  // "= value", "! run-time error" or "error: compile error"
};

TEST(Assembly, ProgramsRun) {
  const runCase cases[] = {
      {"a call", {{"main.tvn", "def add [a b]\n  + a b\nadd 1 2"}}, "= 3"},
      {"constants run before the entry, in order",
       {{"main.tvn", "const a 1\nconst b\n  + a 1\ndef f [x]\n  + x b\nf a"}}, "= 3"},
      {"a function of another module", {{"main.tvn", "use \"lib\"\nlib.twice 4"}, {"lib.tvn", "def twice [x]\n  * x 2"}},
       "= 8"},
      {"a later function", {{"main.tvn", "def f [x]\n  g x\ndef g [y]\n  + y 1\nf 1"}}, "= 2"},
      {"mutual recursion settles",
       {{"main.tvn", "def even [n]\n  if (= n 0)\n    true\n    odd (- n 1)\ndef odd [n]\n  if (= n 0)\n    false\n    even (- n 1)\neven 10"}},
       "= true"},
      {"Number results are boxed", {{"main.tvn", "def half [x: Int] -> Number\n  x\nhalf 3"}}, "= 3"},
      {"Int declared, Float returned",
       {{"main.tvn", "use \"lib\"\nlib.f 1"}, {"lib.tvn", "def f [x] -> Int\n  let y 1\n  1.5"}},
       "error: lib.tvn:3:3: f must return Int, but its body returns Float"},
      {"records and variants",
       {{"main.tvn", "record Point\n  x: Int\n  y: Int\nvariant Shape\n  Circle r: Float\n  Dot\n"
                     "def area [s]\n  match s\n    Circle r\n      * r r\n    Dot\n      0.0\n"
                     "def point [x: Int]\n  Point\n    :x x\n    :y 2\ndef px [p: Point]\n  p.x\n"
                     "+ (area (Circle 2.0)) (px (point 1))"}},
       "= 5"},
      {"case names display without their module", {{"main.tvn", "variant Shape\n  Circle r: Float\n  Dot\nCircle 2.5"}},
       "= Circle(2.5)"},
      {"JSON shows the case as display does",
       {{"main.tvn", "variant Shape\n  Circle r: Float\n  Dot\njson.stringify [(Circle 2.5) Dot]"}},
       "= Ok(\"[{\\\"case\\\":\\\"Circle\\\",\\\"value\\\":2.5},{\\\"case\\\":\\\"Dot\\\"}]\")"},
      // A case of another module's variant is another case, whatever its
      // name: a value reaching this match dynamically is no Circle of its.
      {"match compares the stored case names",
       {{"main.tvn", "use \"lib\"\nvariant Shape\n  Circle r: Float\n  Dot\ndef f [s]\n  match s\n    Circle r\n      r\n    Dot\n      0.5\ndef g [v]\n  v\nlet h g\nf (g (lib.circle 1.0))"},
        {"lib.tvn", "variant Ring\n  Circle r: Float\ndef circle [r: Float]\n  Circle r"}},
       "= 0.5"},
      {"protocols dispatch on the first argument",
       {{"main.tvn", "protocol Describe\n  describe [x] -> String\nimplement Describe Int\n  describe [x]\n    \"int\"\n"
                     "implement Describe String\n  describe [x]\n    \"string\"\ndef both [a b]\n  concat (describe a) (describe b)\nboth 1 \"s\""}},
       "= \"intstring\""},
      {"a recursive function called with Ints", {{"main.tvn", "def count [n]\n  if (<= n 0)\n    0\n    + 1 (count (- n 1))\ncount 50"}},
       "= 50"},
      {"a function calling itself with another type",
       {{"main.tvn", "def describe [x]\n  if (= x 0)\n    describe \"zero\"\n    x\ndescribe 0"}}, "= \"zero\""},
      {"a function calling itself with a value of unknown type",
       {{"main.tvn", "def g [y]\n  y\ndef scale [x done]\n  if done\n    * x 2\n    scale (g 1.25) true\nlet h g\nscale 5 false"}},
       "= 2.5"},
      {"generic functions", {{"main.tvn", "def id<T> [x: T] -> T\n  x\ndef twice [n]\n  * 2 (id n)\ntwice 4"}}, "= 8"},
      {"the result of an app form is no built-in", {{"main.tvn", "app demo\n  surface cli"}},
       "error: main.tvn:1:1: unknown name app"},
  };
  for (const auto& c : cases) {
    std::string result = runProgram(c.files);
    EXPECT_EQ(result, c.result) << c.what;
  }
}

TEST(Assembly, NumberingAndPruning) {
  fileList program = {{"main.tvn", "def used [x]\n  x\ndef unused [x]\n  x\nused 1"}};
  auto raw = assembled(program);
  if (!raw) {
    FAIL() << raw.error().text();
  }
  EXPECT_EQ(names(*raw), "$entry main.tvn::used main.tvn::unused ");
  auto pruned = CompileFiles("main.tvn", filesOf(program));
  ASSERT_TRUE(pruned) << pruned.error().text();
  EXPECT_EQ(names(*pruned), "$entry main.tvn::used ");
  EXPECT_EQ(pruned->VersionMinor, 64);
  EXPECT_EQ(pruned->Sources.at("main.tvn"), program[0].second);
}

// A dotted field read of a declared record is RECORD_FIELD_GET, of 1.66:
// a module holding one is written at 1.66, and one whose only such read is
// in a function pruned away stays at the base version.
TEST(Assembly, AFieldReadByItsSlotNeedsItsVersion) {
  const std::string declared = "record P\n  x: Int\n  y: Int\nlet p\n  P\n    :x 1\n    :y 2\n";
  auto read = CompileFiles("main.tvn", filesOf({{"main.tvn", declared + "p.y"}}));
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->VersionMinor, 66);
  auto pruned = CompileFiles(
      "main.tvn", filesOf({{"main.tvn", declared + "def unused [q: P] -> Int\n  q.y\n3"}}));
  ASSERT_TRUE(pruned) << pruned.error().text();
  EXPECT_EQ(pruned->VersionMinor, 64);
  EXPECT_EQ(runProgram({{"main.tvn", declared + "let q\n  with p\n    :y 5\n+ p.y q.y"}}), "= 7");
}

// A record wider than one register window is made in windows of fields,
// the first by MAKE_RECORD and each further one by RECORD_EXTEND, which
// only modules of 1.65 may hold: such a module is written at 1.65, every
// other at 1.64 as before, so that older readers still read it.
TEST(Assembly, AWideRecordIsMadeInWindowsAndNeedsItsVersion) {
  auto program = [](int fields) {
    std::string text = "record Wide\n";
    for (int i = 0; i < fields; ++i) text += "  f" + std::to_string(i) + ": Int\n";
    text += "def make [n: Int] -> Wide\n  Wide\n";
    for (int i = fields - 1; i >= 0; --i) text += "    :f" + std::to_string(i) + " (+ n " + std::to_string(i) + ")\n";
    // Read by `get`, whose field reads every version holds.
    text += "let w (make 1)\n+ (get w \"f0\") (+ (get w \"f" + std::to_string(fields / 2) + "\") (get w \"f" +
            std::to_string(fields - 1) + "\"))";
    return fileList{{"main.tvn", text}};
  };
  auto extensions = [](const bytecode::Module& m) {
    size_t count = 0;
    for (const auto& f : m.Functions)
      for (const auto& in : f.Code) count += in.Op == bytecode::Opcode::RECORD_EXTEND;
    return count;
  };
  auto narrow = CompileFiles("main.tvn", filesOf(program(60)));
  ASSERT_TRUE(narrow) << narrow.error().text();
  EXPECT_EQ(narrow->VersionMinor, 64);
  EXPECT_EQ(extensions(*narrow), 0u);
  auto wide = CompileFiles("main.tvn", filesOf(program(300)));
  ASSERT_TRUE(wide) << wide.error().text();
  EXPECT_EQ(wide->VersionMinor, 65);
  EXPECT_EQ(extensions(*wide), 4u);  // 300 fields: windows of 64, 64, 64, 64 and 44
  EXPECT_EQ(runProgram(program(60)), "= 92");
  EXPECT_EQ(runProgram(program(300)), "= 452");
  EXPECT_EQ(runProgram(program(2000)), "= 3002");
}

TEST(Assembly, ImplementationsAndConstants) {
  auto raw = assembled({{"main.tvn", "use \"lib\"\nconst unused 7\nlib.describe 1"},
                        {"lib.tvn", "protocol Describe\n  describe [x] -> String\nimplement Describe Int\n  describe [n]\n    \"int\""}});
  if (!raw) {
    FAIL() << raw.error().text();
  }
  EXPECT_EQ(names(*raw), "$entry $protocol::lib.tvn::Describe::Int::lib.tvn::describe main.tvn::unused ");
  const auto& impl = raw->Functions[1];
  EXPECT_EQ(impl.SourcePath, "lib.tvn");
  EXPECT_EQ(impl.ParameterTypes, std::vector<std::string>{"Int"});
  EXPECT_EQ(impl.ResultType, "String");
  // The constant is evaluated by the entry although nothing uses it.
  bool loaded = false;
  for (const auto& in : raw->Functions[0].Code) loaded = loaded || (in.Op == bytecode::Opcode::LOAD_GLOBAL && in.Imm == 2);
  EXPECT_TRUE(loaded);
}

TEST(Assembly, IntrinsicsLowerToOneCall) {
  auto raw = assembled({{"main.tvn", "use \"lib/math\"\nmath.abs -3"}, {"lib/math.tvn", "intrinsic abs [x: Int] -> Int"}});
  if (!raw) {
    FAIL() << raw.error().text();
  }
  const auto& f = raw->Functions[1];
  ASSERT_EQ(f.Code.size(), 2u);
  EXPECT_EQ(f.Code[0].Op, bytecode::Opcode::INTRINSIC);
  EXPECT_EQ(f.Code[0].C, 1);
  EXPECT_EQ(raw->Constants[f.Code[0].Imm].String, "math.abs");
  EXPECT_EQ(f.Code[1].Op, bytecode::Opcode::RETURN);
  EXPECT_EQ(f.SourcePath, "lib/math.tvn");
}

TEST(Assembly, TooManyParameters) {
  std::string params;
  for (int i = 0; i < 257; ++i) params += " p" + std::to_string(i);
  std::string error = compileError({{"main.tvn", "def f [" + params.substr(1) + "]\n  p0\n1"}});
  EXPECT_EQ(error.rfind("main.tvn:1:", 0), 0u) << error;
  EXPECT_NE(error.find("function f requires more than 256 registers"), std::string::npos) << error;
}

TEST(Assembly, SameFilesGiveTheSameBytes) {
  fileList program = {{"main.tvn", "use \"b\"\nuse \"a\"\nrecord R\n  x: Int\ndef f [r: R]\n  r.x\n"
                                    "def make [v]\n  R\n    :x (+ v a.g)\nf (make (b.p 1))"},
                      {"a.tvn", "const g 4"},
                      {"b.tvn", "protocol P\n  p [x]\nimplement P Int\n  p [x]\n    x"}};
  auto first = CompileFiles("main.tvn", filesOf(program));
  if (!first) {
    FAIL() << first.error().text();
  }
  for (int i = 0; i < 5; ++i) {
    auto again = CompileFiles("main.tvn", filesOf(program));
    ASSERT_TRUE(again);
    EXPECT_EQ(*bytecode::Encode(*first), *bytecode::Encode(*again));
  }
}

// The standard functions a program cannot reach are lowered light, yet what
// they add to the shared constant pool and to the numbering of anonymous
// functions is what the functions lowered after them see: the module must
// be the one a full lowering gives, byte for byte.
TEST(Assembly, LightLoweringGivesTheBytesOfTheFullOne) {
  struct lightCase {
    const char* what;
    fileList files;
  };
  const std::vector<lightCase> cases = {
      {"own anonymous function and fold after the standard ones",
       {{"main.tvn", "use \"std/vectors\"\ndef main [xs]\n  vectors.count\n    fn [x]\n      > x (+ 1 1)\n    xs\n"
                     "main [1 2 3]"}}},
      {"sorting through a standard function of another",
       {{"main.tvn", "use \"std/sort\"\nuse \"std/strings\"\n"
                     "let words (sort.ascending [\"b\" \"a\"])\nstrings.repeat (strings.capitalize \"xy\") (+ 1 2)"}}},
      {"own module between the standard ones",
       {{"main.tvn", "use \"lib\"\nuse \"std/math\"\nlib.twice 3"},
        {"lib.tvn", "use \"std/vectors\"\ndef twice [x]\n  let n\n    vectors.count\n      fn [y]\n        > y 0\n"
                    "      [1 2]\n  * x n"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    size_t lightCount = 0;
    CompileOptions options;
    options.lightLowered = &lightCount;
    auto light = CompileFiles("main.tvn", filesOf(c.files), options);
    ASSERT_TRUE(light) << light.error().text();
    EXPECT_GT(lightCount, 0u);
    options.lightUnreachedStandard = false;
    auto whole = CompileFiles("main.tvn", filesOf(c.files), options);
    ASSERT_TRUE(whole) << whole.error().text();
    EXPECT_EQ(lightCount, 0u);
    EXPECT_EQ(*bytecode::Encode(*light), *bytecode::Encode(*whole));
  }
}

// The application road prunes after the application's own functions are
// added; its light lowering must give the same module too.
TEST(Assembly, LightLoweringOfAnApplicationGivesTheFullBytes) {
  const SourceFiles files = filesOf({{"main.tvn", "use \"std/cli.tvn\"\n\napp hello\n  cli\n    main main\n\n"
                                                  "def main [args: Vector[String]]\n  cli.response \"Hello\\n\" \"\" 0\n"}});
  size_t lightCount = 0;
  CompileOptions options;
  options.lightLowered = &lightCount;
  std::optional<Expected<bytecode::Module>> plain;
  auto light = CompileApplicationOrPlainFiles("main.tvn", files, plain, options);
  ASSERT_TRUE(light) << light.error().text();
  EXPECT_GT(lightCount, 0u);
  options.lightUnreachedStandard = false;
  auto whole = CompileApplicationOrPlainFiles("main.tvn", files, plain, options);
  ASSERT_TRUE(whole) << whole.error().text();
  EXPECT_EQ(lightCount, 0u);
  EXPECT_EQ(*bytecode::Encode(light->Module), *bytecode::Encode(whole->Module));
  EXPECT_EQ(light->Main, whole->Main);
}

// A module compiled only to be written skips preparation: its bytes must be
// those of the prepared module (nothing prepared may reach the file), and
// the next compilation, with the default options, is prepared again.
TEST(Assembly, UnpreparedModulesEncodeAsPreparedOnes) {
  fileList program = {{"main.tvn", "variant Shape\n  Circle r: Float\n  Dot\n"
                                    "def kind [s: String] -> Int\n  if (= s \"a\")\n    1\n    2\n"
                                    "def f [x: Int] -> Int\n  % x 7\n"
                                    "let v [1 2 3]\nlet c (Circle 2.5)\n+ (f 10) (kind \"b\")"}};
  auto prepared = CompileFiles("main.tvn", filesOf(program));
  if (!prepared) {
    FAIL() << prepared.error().text();
  }
  ASSERT_FALSE(prepared->plans.functionTraits.empty());
  ASSERT_FALSE(prepared->plans.constantRegisters.empty());
  auto plain = CompileFiles("main.tvn", filesOf(program), {.prepareForRunning = false});
  ASSERT_TRUE(plain) << plain.error().text();
  EXPECT_TRUE(plain->plans.functionTraits.empty());
  EXPECT_TRUE(plain->plans.constantRegisters.empty());
  EXPECT_EQ(*bytecode::Encode(*plain), *bytecode::Encode(*prepared));
  auto after = CompileFiles("main.tvn", filesOf(program));
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->plans.functionTraits.empty());
}

TEST(Assembly, CompilationsOnSeveralThreadsShareNothing) {
  fileList program = {{"main.tvn", "use \"std/math\"\ndef f [x]\n  * x 3\nf 2"}};
  auto reference = CompileFiles("main.tvn", filesOf(program));
  if (!reference) {
    FAIL() << reference.error().text();
  }
  std::string expected = *bytecode::Encode(*reference);
  std::vector<std::string> got(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 10; ++round) {
        auto m = CompileFiles("main.tvn", filesOf(program));
        got[i] = m ? *bytecode::Encode(*m) : m.error().text();
        if (got[i] != expected) return;
      }
    });
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, expected);
}

TEST(Assembly, CancellationStopsTheCompilation) {
  Cancellation context;
  context.cancel();
  EntryHook cancelWhileLoading = [&](const std::string&, linkedUnit&, phase0::Module&, const unitTable&) -> Expected<void> {
    return {};
  };
  auto m = compileFilesContext(context, "main.tvn", filesOf({{"main.tvn", "1"}}), cancelWhileLoading);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().kind(), Failure::Kind::Cancelled);
  // A deadline in the past reads as expired.
  auto late = compileFilesContext(Cancellation::withDeadline(Cancellation::Clock::now()), "main.tvn",
                                  filesOf({{"main.tvn", "1"}}), {});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().text(), "context deadline exceeded");
}

}  // namespace
}  // namespace tavrine::compiler::testing
