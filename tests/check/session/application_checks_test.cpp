// The entry checks of every application surface, the parts of start-up that
// belong to construction, and where application problems are reported.
#include <gtest/gtest.h>

#include "check/session/check_files.h"
#include "check/session_fixture.h"
#include "value/plain.h"

namespace tavrine::check {
namespace {

using testing::checkLines;
using testing::describeAll;

struct AppCase {
  const char* name;
  std::string source;
  std::vector<std::string> diagnostics;  // described, sorted; empty when the session builds
};

void runCases(std::span<const AppCase> cases) {
  for (const AppCase& c : cases) EXPECT_EQ(checkLines({{"main.tvn", c.source}}, "main.tvn", true), c.diagnostics) << c.name;
}

const std::string kCli = "use \"std/cli\"\napp tool\n  cli\n    main run\n";
const std::string kServer = "use \"std/server\"\napp site\n  server\n    main serve\n";

TEST(ApplicationChecks, CommandLineMain) {
  const AppCase cases[] = {
      {"accepted", kCli + "def run [args: Vector[String]] -> cli.Response\n  cli.success \"\"\n", {}},
      {"no main", kCli, {":4:5 S0001 unknown cli main function main.tvn::run"}},
      {"untyped argument", kCli + "def run [args] -> cli.Response\n  cli.success \"\"\n",
       {"main.tvn:5:1 S0002 cli main expects one argument Vector"}},
      // Base names compare exactly: Any is no Vector here.
      {"argument of Any", kCli + "def run [args: Any] -> cli.Response\n  cli.success \"\"\n",
       {"main.tvn:5:1 S0002 cli main expects one argument Vector"}},
      {"two arguments", kCli + "def run [a: Vector b: Vector] -> cli.Response\n  cli.success \"\"\n",
       {"main.tvn:5:1 S0002 cli main expects one argument Vector"}},
      // The checker fills a missing return type from the body before the
      // entry is checked: a body it can type is read as if declared.
      {"return type inferred", kCli + "def run [args: Vector]\n  cli.success \"\"\n", {}},
      {"no return type", kCli + "def run [args: Vector]\n  get args 0\n", {"main.tvn:5:1 S0003 cli main must return cli.Response"}},
      {"another return type", kCli + "def run [args: Vector] -> String\n  \"\"\n",
       {"main.tvn:5:1 S0003 cli main must return cli.Response"}},
      // An if without its else branch leaves the result unknown: the if is
      // named, not the return type.
      {"if without else", kCli + "def run [args: Vector]\n  if (empty? args)\n    cli.success \"\"\n",
       {"main.tvn:6:3 S0002 if expects a condition and two branches, each one form (put lets before the if, or in a function)"}},
      {"nested if without else",
       kCli + "def run [args: Vector]\n  if (empty? args)\n    cli.success \"\"\n    if true\n      cli.success \"\"\n",
       {"main.tvn:8:5 S0002 if expects a condition and two branches, each one form (put lets before the if, or in a function)"}},
  };
  runCases(cases);
}

TEST(ApplicationChecks, ServerMain) {
  const AppCase cases[] = {
      {"response", kServer + "def serve [r: server.Request] -> server.Response\n  server.text 200 \"\"\n", {}},
      {"stream", kServer + "def serve [r: server.Request] -> server.StreamResponse\n  server.stream-response 200 r.headers 0 server.end\n", {}},
      {"async result of a response",
       kServer + "async def serve [r: server.Request] -> Result[server.Response, Int]\n  Ok r\n", {}},
      {"async result of a stream",
       kServer + "async def serve [r: server.Request] -> Result[server.StreamResponse, String]\n  Ok r\n", {}},
      {"no main", kServer, {":4:5 S0001 unknown server main function main.tvn::serve"}},
      {"if without else", kServer + "def serve [r: server.Request]\n  if true\n    server.text 200 \"\"\n",
       {"main.tvn:6:3 S0002 if expects a condition and two branches, each one form (put lets before the if, or in a function)"}},
      {"request of Any", kServer + "def serve [r: Any] -> server.Response\n  r\n",
       {"main.tvn:5:1 S0002 server main expects one server.Request"}},
      {"async plain response", kServer + "async def serve [r: server.Request] -> server.Response\n  server.text 200 \"\"\n",
       {"main.tvn:5:1 S0003 server main must return server.Response, server.StreamResponse, or an async Result of either"}},
      {"sync result", kServer + "def serve [r: server.Request] -> Result[server.Response, Int]\n  Ok (server.text 200 \"\")\n",
       {"main.tvn:5:1 S0003 server main must return server.Response, server.StreamResponse, or an async Result of either"}},
      // A declared Result of another argument count is the checker's to
      // refuse, before any entry check; the entry's own count rule meets the
      // Result the checker infers when an argument cannot be written.
      {"async result of one argument", kServer + "async def serve [r: server.Request] -> Result[server.Response]\n  r\n",
       {"main.tvn:5:1 S0003 Result expects two type arguments, got one"}},
      {"async result inferred without its arguments", kServer + "async def serve [r: server.Request]\n  Ok (server.text 200 \"\")\n",
       {"main.tvn:5:1 S0003 server main must return server.Response, server.StreamResponse, or an async Result of either"}},
      {"async result of something else", kServer + "async def serve [r: server.Request] -> Result[String, String]\n  Ok \"\"\n",
       {"main.tvn:5:1 S0003 server main must return server.Response, server.StreamResponse, or an async Result of either"}},
  };
  runCases(cases);
}

const std::string kTui = "app t\n  tui\n    model\n      :n 0\n    view show\n    update step\ndef show [m]\n  terminal 1 1\n";
const std::string kGui = "app g\n  gui\n    model\n      :n 0\n    view show\n    update step\ndef show [m]\n  p \"x\"\n";

TEST(ApplicationChecks, UpdateFunctions) {
  const AppCase cases[] = {
      {"tui of two", kTui + "def step [m e: Dict]\n  m\n", {}},
      {"tui of three, the pane untyped", kTui + "def step [m pane e: Dict]\n  m\n", {}},
      {"tui pane of String", kTui + "def step [m pane: String e]\n  m\n", {}},
      {"tui of one", kTui + "def step [m]\n  m\n", {":10:3 S0002 tui update expects [model event] or [model pane event]"}},
      {"tui event of String", kTui + "def step [m e: String]\n  m\n", {":9:13 S0003 tui update event parameter must be Dict"}},
      {"tui pane of Int", kTui + "def step [m pane: Int e]\n  m\n", {":9:13 S0003 tui update pane parameter must be String"}},
      {"tui event of Vector", kTui + "def step [m pane e: Vector]\n  m\n",
       {":9:18 S0003 tui update event parameter must be Dict"}},
      {"gui of two", kGui + "def step [m msg]\n  m\n", {}},
      {"gui of three", kGui + "def step [m pane e]\n  m\n", {":10:3 S0002 update function expects [model message]"}},
      {"async update", kGui + "async def step [m msg]\n  m\n", {":10:3 S0003 update function must be synchronous and pure"}},
      {"unknown update", kGui, {":3:5 S0001 unknown update function main.tvn::step"}},
  };
  runCases(cases);
}

TEST(ApplicationChecks, TheStartMessageNeedsAnUpdateFunction) {
  const AppCase cases[] = {
      {"without update",
       "app g\n  gui\n    init boot\n    view show\n    start \"go\"\ndef boot []\n  dict\ndef show [m]\n  p \"x\"\n",
       {":5:5 S0006 start requires an update function"}},
  };
  runCases(cases);
}

TEST(ApplicationChecks, AStartedSessionHoldsItsModel) {
  auto built = testing::sessionFromTexts(
      {{"main.tvn", "app g\n  gui\n    init boot\n    view show\n    update step\n    start \"go\"\n"
                    "def boot [args]\n  dict\n    :count (length args)\n"
                    "def show [m]\n  p \"x\"\n"
                    "def step [m msg]\n  dict\n    :count (+ m.count 10)\n"}},
      "main.tvn", true, {"a", "b"});
  ASSERT_TRUE(built.session) << describeAll(built.diagnostics).front();
  ASSERT_TRUE(built.session->model.has_value());
  EXPECT_EQ(built.session->model->at("count").asInt(), 12);
  // The application keeps the model init made; the start message moved the
  // session's on.
  EXPECT_EQ(built.session->app.model.at("count").asInt(), 2);
}

TEST(ApplicationChecks, ProgramsWithoutAModelHaveNone) {
  auto cli = testing::sessionFromTexts({{"main.tvn", kCli + "def run [args: Vector] -> cli.Response\n  cli.success \"\"\n"}},
                                       "main.tvn", true);
  ASSERT_TRUE(cli.session) << describeAll(cli.diagnostics).front();
  EXPECT_FALSE(cli.session->model.has_value());
  EXPECT_EQ(cli.session->app.surface, "cli");
}

// Constants are evaluated before the application is read, so no constant
// sees a capability namespace; functions called later do.
TEST(ApplicationChecks, ConstantsComeBeforeTheApplication) {
  const std::string app = "app g\n  capabilities [http]\n  gui\n    model\n      :n 0\n    view show\ndef show [m]\n  p \"x\"\n";
  EXPECT_EQ(checkLines({{"main.tvn", app + "def fetch []\n  http.get \"https://example.org\"\n"}}, "main.tvn", true),
            std::vector<std::string>{});
  // The checker knows a namespace's builtins, not the namespace as a value.
  EXPECT_EQ(checkLines({{"main.tvn", app + "def namespace []\n  http\n"}}, "main.tvn", true),
            std::vector<std::string>{"main.tvn:10:3 S0001 unknown name http"});
  auto built = testing::sessionFromTexts({{"main.tvn", app + "const namespace http\n"}}, "main.tvn", true);
  ASSERT_FALSE(built.session);
  ASSERT_EQ(built.diagnostics.size(), 1u);
  EXPECT_EQ(built.diagnostics[0].path, "main.tvn");
  EXPECT_EQ(built.diagnostics[0].primary.start.line, 9);
}

// Signatures for tools build the session as usual: an application is
// checked and started, and a failing init gives diagnostics instead.
TEST(ApplicationChecks, SignaturesOfAProgramWithAnApplication) {
  const std::string app = "app g\n  gui\n    init boot\n    view show\ndef show [m]\n  p \"x\"\n";
  InferredSignatures started = InferFunctionSignatures("main.tvn", {{"main.tvn", app + "def boot []\n  dict\n"}});
  ASSERT_TRUE(started.signatures.has_value()) << describeAll(started.diagnostics).front();
  EXPECT_TRUE(started.signatures->count("main.tvn::boot"));
  InferredSignatures failed = InferFunctionSignatures("main.tvn", {{"main.tvn", app + "def boot []\n  1\n"}});
  EXPECT_FALSE(failed.signatures.has_value());
  EXPECT_EQ(describeAll(failed.diagnostics), std::vector<std::string>{":8:3 S0003 init must return a Dict or record model"});
}

}  // namespace
}  // namespace tavrine::check
