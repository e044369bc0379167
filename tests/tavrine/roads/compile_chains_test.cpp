// The compile chains with the firmware this build carries: when the native
// compiler refuses a program, the checker's first fault is reported where
// it finds one, else the native error; the firmware's module is never taken
// for a program with a fault, and its failures are never reported.
#include <gtest/gtest.h>

#include "tavrine/roads/compile_chains.h"
#include "tavrine/roads/checked_verdict.h"

#include "bytecode/codec.h"
#include "compiler/application/application.h"
#include "compiler/compile.h"
#include "selfhostcompiler/fallback_policy.h"

namespace tavrine::cmd {
namespace {

std::string appOutcome(const std::string& source, const std::optional<Cancellation>& context = std::nullopt) {
  auto m = compileApplicationContext(context, "main.tvn", {{"main.tvn", source}});
  return m ? "ok" : m.error().message;
}

std::string moduleOutcome(const std::string& source) {
  auto m = compileModule("main.tvn", {{"main.tvn", source}});
  return m ? "ok" : m.error().message;
}

const char* kTopLevel =
    "top-level forms must be use, const, intrinsic, record, variant, protocol, implement, def, async def, test, "
    "or app";

TEST(CompileChains, ARefusedProgramIsReportedAsTheCheckerReportsIt) {
  // Without an app the program is no application: the application chain
  // names its first top-level expression, as `check` does; the artifact
  // chain checks the declarations, which hold no fault, and keeps the
  // native error of the expression.
  const char* outside = "protocol Show\n  show [x] -> String\nimplement Show Int\n  show [x]\n    \"int\"\nshow 1 2\n";
  EXPECT_EQ(appOutcome(outside), std::string("main.tvn:6:1: ") + kTopLevel);
  EXPECT_EQ(moduleOutcome(outside), "main.tvn:6:1: show expects 1 arguments, got 2");
  EXPECT_EQ(appOutcome("def f [x]\n  + x 1\n\nf 1\n"), std::string("main.tvn:4:1: ") + kTopLevel);
  // A reader problem is the reader's diagnostic on every chain.
  EXPECT_EQ(appOutcome("let a \"x\n"), "main.tvn:1:7: unclosed string");
  EXPECT_EQ(moduleOutcome("let a \"x\n"), "main.tvn:1:7: unclosed string");
  EXPECT_EQ(appOutcome("def f []\n\t1\n"), "main.tvn:2:1: tabs are not allowed in indentation");
}

TEST(CompileChains, NoChainTakesTheSelfHostedModuleOfAFaultyProgram) {
  // The firmware checks no match payloads, so it would accept what both
  // native compilers refuse; the checker names the fault on every chain.
  const std::string source =
      "variant Shape\n  Circle r: Float\n  Dot\n\ndef area [s: Shape] -> Float\n  match s\n    Circle\n      "
      "1.0\n    Dot\n      0.0\n\narea Dot\n";
  EXPECT_EQ(moduleOutcome(source), "main.tvn:7:5: Circle requires a payload binding");
  // The same fault in a program with an app, on both chains.
  const std::string app = "use \"std/cli.tvn\"\n\napp tool\n  cli\n    main main\n\n" + source.substr(0, source.size() - 9) +
                          "def main [args: Vector[String]]\n  cli.success \"{area Dot}\"\n";
  EXPECT_EQ(moduleOutcome(app), "main.tvn:13:5: Circle requires a payload binding");
  EXPECT_EQ(appOutcome(app), "main.tvn:13:5: Circle requires a payload binding");
}

TEST(CompileChains, ALimitOfTheProgramIsNoShortfallOfTheNativeCompiler) {
  // Such a refusal is reported at once: the firmware is never asked (it
  // would run to its own collection limit and name its own source).
  auto at = [](std::string message) { return compiler::Failure(compiler::sourceError("main.tvn", {}, message)); };
  for (const char* limit :
       {"function requires more than 256 registers", "function main requires more than 256 registers",
        "function lib.step requires more than 256 registers", "top-level code requires more than 256 registers",
        "macro expansion exceeded 2000 nesting levels",
        "macro expansion exceeded 10000000 nodes", "Vector elements exceed the available register window",
        "function captures more than 255 values", "views nest too deeply", "terms are nested too deeply",
        "split result exceeds VM collection limit", "Vector types nest at most 33 Vectors deep"})
    EXPECT_TRUE(selfhost::IsProgramLimit(at(limit))) << limit;
  EXPECT_TRUE(selfhost::IsProgramLimit(compiler::Failure::plain("function main.tvn::main exceeds instruction limit")));
  for (const char* fault : {"unknown name f", "argument 1 to f must be Int, got String", "registers",
                            "unknown name requires more than 256 registers"})
    EXPECT_FALSE(selfhost::IsProgramLimit(at(fault))) << fault;
  EXPECT_FALSE(selfhost::IsProgramLimit(compiler::Failure::cancelled(CancelState::Cancelled)));
}

TEST(CompileChains, CancellationSkipsTheFirmware) {
  Cancellation cancelled;
  cancelled.cancel();
  EXPECT_EQ(appOutcome("1", cancelled), "context canceled");
  auto late = Cancellation::withDeadline(Cancellation::Clock::now() - std::chrono::seconds(1));
  EXPECT_EQ(appOutcome("1", late), "context deadline exceeded");
  auto tests = compileTestsContext(cancelled, "main_test.tvn", {{"main_test.tvn", "test \"a\"\n  true"}});
  ASSERT_FALSE(tests);
  EXPECT_EQ(tests.error().message, "context canceled");
}

TEST(CompileChains, AProgramWithAnAppIsReportedWithTheApplicationsFault) {
  // The plain compiler would only say that `app` is an unknown name.
  EXPECT_EQ(moduleOutcome("app demo\n  gui\n    model 1\n    view nope\n"),
            "main.tvn:3:5: model requires at least one field");
  EXPECT_EQ(moduleOutcome("+ 1 \"a\""), "main.tvn:1:5: argument 2 to + must be Number, got String");
}

std::string encoded(const bytecode::Module& module) {
  auto bytes = bytecode::Encode(module);
  return bytes ? *bytes : "unencodable: " + bytes.error().message;
}

std::string encoded(const compiler::Expected<bytecode::Module>& module) {
  return module ? encoded(*module) : "error: " + module.error().text();
}

TEST(CompileChains, OneCompilationGivesWhatTheApplicationThenThePlainCompilerGave) {
  // A program without an app is compiled once, on from the application
  // compiler's load: the module or error must be what the two separate
  // compilations give.
  const std::vector<std::pair<std::string, compiler::SourceFiles>> programs = {
      {"plain", {{"main.tvn", "def f [x]\n  + x 1\n\nf 1\n"}}},
      {"plain with a type error", {{"main.tvn", "def f [x: Int] -> Int\n  + x \"a\"\n\nf 1\n"}}},
      {"an app without a name", {{"main.tvn", "app\n\n1\n"}}},
      {"a call of a function named app", {{"main.tvn", "def app [x]\n  x\n\napp 1\n"}}},
      {"an import that does not read", {{"main.tvn", "use \"lib.tvn\"\n\nlib.f 1\n"}, {"lib.tvn", "def f [x\n"}}},
      {"an app",
       {{"main.tvn",
         "use \"std/cli.tvn\"\n\napp hello\n  cli\n    main main\n\ndef main [args: Vector[String]]\n  "
         "cli.response \"hi\" \"\" 0\n"}}},
      {"a faulty app", {{"main.tvn", "app demo\n  gui\n    model 1\n    view nope\n"}}},
  };
  for (const auto& [what, files] : programs) {
    SCOPED_TRACE(what);
    auto app = compiler::CompileApplicationFilesContext(Cancellation(), "main.tvn", files);
    std::string expected;
    if (app) {
      expected = encoded(app->Module);
    } else {
      auto plain = compiler::CompileFiles("main.tvn", files);
      const compiler::Error* appError = app.error().compileError();
      const bool appStands = !plain && appError && appError->Message != compiler::kNoNamedAppMessage;
      // A refusal is named as the checker names the program.
      if (appStands) expected = "error: " + firstFault(app.error(), checkedVerdict("main.tvn", files, CheckedAs::Application)).text();
      else if (!plain) expected = "error: " + firstFault(plain.error(), checkedVerdict("main.tvn", files, CheckedAs::Program)).text();
      else expected = encoded(plain);
    }
    EXPECT_EQ(encoded(compileModuleFailure("main.tvn", files)), expected);
  }
}

}  // namespace
}  // namespace tavrine::cmd
