// The compile chains with the firmware this build carries: when the native
// compiler refuses a program, the self-hosted compiler's error stands in
// for it unless it only says that a construct is outside what it compiles,
// and on the artifact chain its module is taken.
#include <gtest/gtest.h>

#include "tavrine/roads/compile_chains.h"

#include "bytecode/codec.h"
#include "compiler/application/application.h"
#include "compiler/compile.h"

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

TEST(CompileChains, AnInfrastructureFailureKeepsTheNativeError) {
  // A construct outside the self-hosted compiler's subset is no fault of
  // the program: the native error stands.
  const char* outside = "protocol Show\n  show [x] -> String\nimplement Show Int\n  show [x]\n    \"int\"\nshow 1 2\n";
  EXPECT_EQ(appOutcome(outside), "main.tvn:1:1: application bytecode requires one named app");
  EXPECT_EQ(moduleOutcome(outside), "main.tvn:6:1: show expects 1 arguments, got 2");
}

TEST(CompileChains, TheSelfHostedAnswerStandsForAPlainProgram) {
  // The firmware compiles the program, which has no app: that is what
  // `run` says of it.
  EXPECT_EQ(appOutcome("def f [x]\n  + x 1\n\nf 1\n"), "application bytecode requires one named app");
  // A reader problem is the firmware's compile error, placed as the native
  // reader places it.
  EXPECT_EQ(appOutcome("let a \"x\n"), "main.tvn:1:7: unclosed string");
  // Column 1 in an answer means that no column is known: the line's
  // indent column stands for it, after the tab.
  EXPECT_EQ(appOutcome("def f []\n\t1\n"), "main.tvn:2:2: tabs are not allowed in indentation");
}

TEST(CompileChains, OnlyTheArtifactChainTakesTheSelfHostedModule) {
  // The firmware checks no match payloads, so it accepts what both native
  // compilers refuse: `compile`, `release`, `render` and the loop take its
  // module; `run`, `serve` and `test` keep an error.
  const std::string source =
      "variant Shape\n  Circle r: Float\n  Dot\n\ndef area [s: Shape] -> Float\n  match s\n    Circle\n      "
      "1.0\n    Dot\n      0.0\n\narea Dot\n";
  auto module = compileModule("main.tvn", {{"main.tvn", source}});
  ASSERT_TRUE(module) << module.error().message;
  EXPECT_EQ(module->Sources.at("main.tvn"), source);
  EXPECT_EQ(appOutcome(source), "application bytecode requires one named app");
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

TEST(CompileChains, AProgramWithAnAppIsReportedWithTheApplicationError) {
  // The plain compiler would only say that `app` is an unknown name.
  EXPECT_EQ(moduleOutcome("app demo\n  gui\n    model 1\n    view nope\n"),
            "main.tvn:3:5: gui requires exactly one model or init");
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
      expected = appStands ? "error: " + app.error().text() : encoded(plain);
    }
    EXPECT_EQ(encoded(compileModuleFailure("main.tvn", files)), expected);
  }
}

}  // namespace
}  // namespace tavrine::cmd
