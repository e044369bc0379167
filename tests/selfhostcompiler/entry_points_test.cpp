// The entry points over firmwares made for the test: what is handed to the
// firmware, the limits it runs under, and how its answers are read.
#include <gtest/gtest.h>

#include <pthread.h>

#include "compiler/bootstrap/bootstrap_values.h"
#include "compiler/bootstrap_result.h"
#include "fake_firmware.h"
#include "selfhostcompiler/firmware_calls.h"
#include "selfhostcompiler/selfhost.h"

namespace tavrine::selfhost {
namespace {

using compiler::testing::functionRecord;
using compiler::testing::I;
using compiler::testing::moduleOf;
using compiler::testing::moduleRecord;
using compiler::testing::returnFirstConstant;
using compiler::testing::S;
using compiler::testing::V;
using value::Value;

// Answers with a text error naming what it was given.
constexpr const char* kEcho = R"(def compile-files [entry files newline extra]
  let path-of
    fn [pair]
      get pair 0
  ["tavrine-bootstrap-error/1" (concat "line 4: " entry "|" (join (map path-of files) ",") "|" (str (= newline "\n")) "|" extra)]
)";

// A module whose entry returns 7.
constexpr const char* kSeven = R"(def compile-files [entry files newline extra]
  ["tavrine-register-bytecode/1" 1 64 0 [[2 7]] [["function" "$entry" 0 1 [[0 0 0 0 0] [4 0 0 0 0]]]]]
)";

std::string text(const compiler::Failure& f) { return f.text(); }

TEST(EntryPoints, TheFirmwareReceivesTheFileSet) {
  // kEcho packs each argument it receives into the text of a compile error, so the arguments can
  // be checked from the failure alone, with no module involved.
  Firmware fw = testing::fakeFirmware(std::string(kEcho) + testing::kNoTests);
  compiler::SourceFiles files = {{"main.tvn", "use \"std/sort\"\n1"}, {"pkg/json/main.tvn", "1"}};
  auto m = compileFilesWith(fw, "main.tvn", files, "extra text");
  ASSERT_FALSE(m);
  // compileError() gives a null pointer for a failure that is not a compile error, so the check
  // below must stop the test before e is read.
  const compiler::Error* e = m.error().compileError();
  ASSERT_NE(e, nullptr) << text(m.error());
  EXPECT_EQ(e->Path, "main.tvn");
  EXPECT_EQ(e->Line, 4);
  // Two files go in and four paths come out: std/sort.tvn, which main.tvn names in its use line,
  // and pkg/json.tvn are added. The paths arrive sorted by byte, and since '.' sorts before '/',
  // pkg/json.tvn precedes pkg/json/main.tvn. "true" shows that the third argument is a
  // one-character newline string.
  EXPECT_EQ(e->Message, "main.tvn|main.tvn,pkg/json.tvn,pkg/json/main.tvn,std/sort.tvn|true|extra text");
}

TEST(EntryPoints, AModuleCarriesExactlyTheCallersFiles) {
  Firmware fw = testing::fakeFirmware(std::string(kSeven) + testing::kNoTests);
  compiler::SourceFiles files = {{"main.tvn", "use \"std/sort\"\n1"}, {"pkg/json/main.tvn", "1"}};
  auto m = compileFilesWith(fw, "main.tvn", files, "");
  ASSERT_TRUE(m) << text(m.error());
  // The paths added for the firmware must not leak into the result: Sources equals the two files
  // passed in, without std/sort.tvn.
  EXPECT_EQ(m->Sources, files);
  EXPECT_EQ(m->Functions.size(), 1u);
}

TEST(EntryPoints, FailuresBeforeAndDuringTheRun) {
  Firmware failed;
  // A firmware that carries an error has no module to run. Its message comes back unchanged, with
  // no "execute" prefix, and as a plain failure rather than a compile error.
  failed.error = Error("self-hosted compiler firmware digest is x, want y");
  auto notLoaded = compileFilesWith(failed, "main.tvn", {{"main.tvn", "1"}}, "");
  ASSERT_FALSE(notLoaded);
  EXPECT_FALSE(notLoaded.error().isCompileError());
  EXPECT_EQ(text(notLoaded.error()), "self-hosted compiler firmware digest is x, want y");

  // This compile-files takes two parameters while the host passes four, so the call itself fails
  // and the message gains the "execute self-hosted compiler" prefix.
  Firmware other = testing::fakeFirmware("def compile-files [entry files]\n  0\n" + std::string(testing::kNoTests));
  auto wrongArity = compileFilesWith(other, "main.tvn", {{"main.tvn", "1"}}, "");
  ASSERT_FALSE(wrongArity);
  EXPECT_EQ(text(wrongArity.error()),
            "execute self-hosted compiler: function main.tvn::compile-files expects 2 arguments, received 4");

  // Here the run succeeds and returns [1 2]. The failure comes later, when the answer is read as a
  // module, so the message has no "execute" prefix.
  Firmware malformed = testing::fakeFirmware("def compile-files [entry files newline extra]\n  [1 2]\n" +
                                             std::string(testing::kNoTests));
  auto bad = compileFilesWith(malformed, "main.tvn", {{"main.tvn", "1"}}, "");
  ASSERT_FALSE(bad);
  EXPECT_FALSE(bad.error().isCompileError());
  EXPECT_EQ(text(bad.error()), "bootstrap bytecode module has an invalid header or field count");

  // compile-tests-files takes three arguments, without the extra text. The compile-files beside it
  // returns 0, which would not read as a module, so the division error also shows which function
  // was called.
  Firmware tests = testing::fakeFirmware("def compile-files [entry files newline extra]\n  0\n"
                                         "def compile-tests-files [entry files newline]\n  (/ 1 0)\n");
  auto divided = compileTestsFilesWith(tests, "main_test.tvn", {{"main_test.tvn", "1"}});
  ASSERT_FALSE(divided);
  EXPECT_TRUE(text(divided.error()).starts_with("execute self-hosted test compiler: ")) << text(divided.error());
  EXPECT_NE(text(divided.error()).find("cannot divide by zero"), std::string::npos);
}

TEST(EntryPoints, AMissingFunctionIsNamed) {
  Firmware fw;
  // Built with the ordinary compiler, so the module is valid but defines only "other". Both entry
  // points get past loading and fail when they look up their function by name.
  auto m = compiler::CompileFiles("main.tvn", {{"main.tvn", "def other [a]\n  a\nother"}});
  ASSERT_TRUE(m) << text(m.error());
  fw.module = std::make_shared<const bytecode::Module>(std::move(*m));
  auto plain = compileFilesWith(fw, "main.tvn", {{"main.tvn", "1"}}, "");
  ASSERT_FALSE(plain);
  EXPECT_EQ(text(plain.error()), "self-hosted compiler firmware is missing compile-files");
  auto tests = compileTestsFilesWith(fw, "main_test.tvn", {{"main_test.tvn", "1"}});
  ASSERT_FALSE(tests);
  EXPECT_EQ(text(tests.error()), "self-hosted compiler firmware is missing compile-tests-files");
}

// The firmware's depth limit, far above the default of 1,024, taken on a
// thread whose own stack is small: the machine's frames are its own.
struct deepRun {
  // Borrowed: the firmware must outlive the thread, which holds because onSmallStack joins before
  // it returns.
  Firmware* firmware;
  std::string outcome;
};

// Has the signature pthread_create needs. The outcome travels back through the context, so the
// return value carries nothing.
void* runDeep(void* context) {
  auto* run = static_cast<deepRun*>(context);
  auto m = compileFilesWith(*run->firmware, "main.tvn", {{"main.tvn", "1"}}, "");
  run->outcome = m ? "ok" : m.error().text();
  return nullptr;
}

std::string onSmallStack(Firmware& firmware) {
  deepRun run{&firmware, ""};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 256 KiB is 262,144 bytes. Spread over the 90,000 nested calls used below, that is under three
  // bytes a call, so a run that used native stack for each call could not finish here.
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  // "no thread" matches neither outcome the caller expects, so a failed start fails the test
  // instead of passing unnoticed.
  if (pthread_create(&thread, &attr, runDeep, &run) != 0) return "no thread";
  // run lives in this frame and the thread writes to it, so the join has to come before outcome is
  // read and before the function returns.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return run.outcome;
}

// The addition waits for the inner call, so every level keeps its frame: deep 3 needs four nested
// calls and returns 3. The result d becomes the module's constant, which makes the answer depend
// on the recursion having finished.
std::string deepFirmware(int depth) {
  return "def deep [n: Int] -> Int\n  if (= n 0)\n    0\n    + 1 (deep (- n 1))\n"
         "def compile-files [entry files newline extra]\n"
         "  let d (deep " + std::to_string(depth) + ")\n"
         "  [\"tavrine-register-bytecode/1\" 1 64 0 [[2 d]] [[\"function\" \"$entry\" 0 1 [[0 0 0 0 0] [4 0 0 0 0]]]]]\n" +
         testing::kNoTests;
}

TEST(EntryPoints, TheFirmwareLimitsHoldOnASmallStack) {
  // The two depths bracket the limit: 90,000 must pass and 200,000 must be refused with an error,
  // not a crash of the small stack.
  Firmware deep = testing::fakeFirmware(deepFirmware(90000));
  EXPECT_EQ(onSmallStack(deep), "ok");
  Firmware deeper = testing::fakeFirmware(deepFirmware(200000));
  std::string outcome = onSmallStack(deeper);
  EXPECT_TRUE(outcome.starts_with("execute self-hosted compiler: ")) << outcome;
  EXPECT_NE(outcome.find("call-depth limit exceeded"), std::string::npos) << outcome;
}

// Flattens a result to one string so that a table can compare it: the error text on failure,
// otherwise one "name@function:path:line:column;" per test. A module with no tests gives an empty
// string.
std::string testOutcome(const Value& answer) {
  auto read = readTestResults(answer, "main_test.tvn", {{"main_test.tvn", "test \"adds\"\n  true"}});
  if (!read) return read.error().text();
  std::string out;
  for (const auto& t : read->tests)
    out += t.Name + "@" + std::to_string(t.Function) + ":" + t.Path + ":" + std::to_string(t.Line) + ":" +
           std::to_string(t.Column) + ";";
  return out;
}

Value testsAnswer(Value module, Value entries) {
  return V({S("tavrine-bootstrap-tests/1"), std::move(module), std::move(entries)});
}

TEST(EntryPoints, TestResults) {
  // The test function sits at index 1, after $entry, hence "adds@1" below. An entry names it only
  // as "$test::adds"; the lookup has to join that with "$module$" and the entry's path to match
  // the name recorded here.
  Value two = moduleRecord(V({V({I(1), compiler::testing::B(true)})}),
                           V({functionRecord("$entry", 0, returnFirstConstant()),
                              functionRecord("$test::adds$module$main_test.tvn", 0, returnFirstConstant())}));
  const struct {
    const char* what;
    Value answer;
    std::string outcome;
  } cases[] = {
      {"one test", testsAnswer(two, V({V({S("adds"), S("$test::adds"), S("main_test.tvn"), I(1), I(6)})})),
       "adds@1:main_test.tvn:1:6;"},
      {"no tests", testsAnswer(two, V({})), ""},
      {"a compile error in place of the module",
       testsAnswer(V({S("tavrine-bootstrap-error/1"), S("line 2: broken")}), V({})), "main_test.tvn:2:1: broken"},
      {"a plain module where tests were expected", two, "self-hosted test compiler returned invalid result"},
      {"an error answer where tests were expected", V({S("tavrine-bootstrap-error/1"), S("whole")}),
       "main_test.tvn:1:1: whole"},
      {"a malformed module", testsAnswer(V({S("x")}), V({})),
       "bootstrap bytecode module has an invalid header or field count"},
      {"tests that are no Vector", testsAnswer(two, S("x")), "self-hosted test compiler returned invalid test metadata"},
      {"an entry of four fields", testsAnswer(two, V({V({S("adds"), S("$test::adds"), S("main_test.tvn"), I(1)})})),
       "self-hosted test compiler returned invalid test entry"},
      {"a line written as a Float",
       testsAnswer(two, V({V({S("adds"), S("$test::adds"), S("main_test.tvn"), compiler::testing::F(3.0), I(6)})})),
       "self-hosted test compiler returned malformed test entry"},
      {"a function the module lacks",
       testsAnswer(two, V({V({S("adds"), S("$test::gone"), S("main_test.tvn"), I(1), I(6)})})),
       "self-hosted compiler firmware is missing $test::gone"},
  };
  for (const auto& c : cases) EXPECT_EQ(testOutcome(c.answer), c.outcome) << c.what;

  auto read = readTestResults(testsAnswer(two, V({})), "main_test.tvn", {{"main_test.tvn", "x"}});
  ASSERT_TRUE(read);
  // The sources come from the caller's argument, not from the firmware's answer, which holds none.
  EXPECT_EQ(read->module.Sources, (compiler::SourceFiles{{"main_test.tvn", "x"}}));
}

TEST(EntryPoints, ApplicationProgram) {
  auto plain = compiler::MaterializeBootstrapBytecode(moduleOf(V({I(0), compiler::testing::Nil()})));
  ASSERT_TRUE(plain);
  auto refused = ApplicationProgram(*plain);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().isCompileError());
  EXPECT_EQ(text(refused.error()), "application bytecode requires one named app");

  Value functions = V({functionRecord("$entry", 0, returnFirstConstant()), functionRecord("main", 1, returnFirstConstant())});
  // The 1 is an index into functions and comes out as Main, pointing at "main" after $entry. The
  // -1 fields name no function, which is why Start is empty below.
  Value app = V({S("application"), S("tool"), S("cli"), I(-1), I(-1), I(-1), I(-1), I(1), V({S("files"), S("http")})});
  auto module = compiler::MaterializeBootstrapBytecode(moduleRecord(V({V({I(0), compiler::testing::Nil()})}), functions, app));
  ASSERT_TRUE(module) << text(module.error());
  auto compiled = ApplicationProgram(std::move(*module));
  ASSERT_TRUE(compiled) << text(compiled.error());
  EXPECT_EQ(compiled->Name, "tool");
  EXPECT_EQ(compiled->Surface, "cli");
  EXPECT_EQ(compiled->Main, 1u);
  EXPECT_FALSE(compiled->Start);
  EXPECT_EQ(compiled->Capabilities, (std::set<std::string>{"files", "http"}));
  // The application record stays on the module as well as being unpacked into the program's own
  // fields.
  EXPECT_TRUE(compiled->Module.Application);
}

}  // namespace
}  // namespace tavrine::selfhost
