// `tavrine exec` and `tavrine run` of applications: a command-line
// application's texts and status, output that cannot be written, settled
// sessions, release directories and the console test.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "bytecode/codec.h"
#include "e2e/run_command.h"
#include "jsonvalue/lazy.h"
#include "jsonvalue/parse.h"
#include "release/release.h"

namespace tavrine::testing {
namespace {

namespace fs = std::filesystem;
using namespace tavrine::bytecode;

Function function(std::string name, uint16_t parameters, uint16_t registers, std::vector<Instruction> code) {
  Function f;
  f.Name = std::move(name);
  f.Parameters = parameters;
  f.Registers = registers;
  f.SourcePath = "main.tvn";
  f.Code = std::move(code);
  for (size_t i = 0; i < f.Code.size(); ++i) f.Locations.push_back({uint32_t(i + 1), 1});
  return f;
}

// main joins its arguments with "," into standard output, writes "warn\n"
// to standard error and exits with `code`.
Module cliModule(int64_t code) {
  Module m;
  m.Constants = {Constant::string("std/cli.tvn::Response"), Constant::string("stdout"), Constant::string("stderr"),
                 Constant::string("exit-code"), Constant::string(","), Constant::string("warn\n"),
                 Constant::integer(code)};
  m.Functions.push_back(function("$entry", 0, 1, {{Opcode::RETURN, 0, 0, 0, 0}}));
  m.Functions.push_back(function("main.tvn::main", 1, 10,
                                 {{Opcode::LOAD_CONST, 9, 0, 0, 4},
                                  {Opcode::LOAD_CONST, 1, 0, 0, 1},
                                  {Opcode::STRING_JOIN, 2, 0, 9, 0},
                                  {Opcode::LOAD_CONST, 3, 0, 0, 2},
                                  {Opcode::LOAD_CONST, 4, 0, 0, 5},
                                  {Opcode::LOAD_CONST, 5, 0, 0, 3},
                                  {Opcode::LOAD_CONST, 6, 0, 0, 6},
                                  {Opcode::MAKE_RECORD, 7, 1, 3, 0},
                                  {Opcode::RETURN, 7, 0, 0, 0}}));
  m.Application = Application{"tool", "cli", 0, 0, 0, std::nullopt, 1u, {}};
  return m;
}

// A session application whose init returns an empty dictionary, whose
// update returns its model and whose view returns its model.
Module sessionModule(const std::string& surface) {
  Module m;
  m.Functions.push_back(function("$entry", 0, 1, {{Opcode::RETURN, 0, 0, 0, 0}}));
  m.Functions.push_back(function("init", 0, 1, {{Opcode::MAKE_DICT, 0, 0, 0, 0}, {Opcode::RETURN, 0, 0, 0, 0}}));
  m.Functions.push_back(function("update", 2, 2, {{Opcode::RETURN, 0, 0, 0, 0}}));
  m.Functions.push_back(function("view", 1, 1, {{Opcode::RETURN, 0, 0, 0, 0}}));
  m.Application = Application{"pad", surface, 1, 2, 3, std::nullopt, std::nullopt, {}};
  return m;
}

class ApplicationRoads : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tavrine-app-roads-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string bytes(const Module& m) {
    auto encoded = Encode(m);
    EXPECT_TRUE(encoded) << (encoded ? "" : encoded.error().message);
    return encoded ? *encoded : "";
  }
  std::string write(const Module& m, const std::string& name = "app.tvnc") {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes(m);
    return p.string();
  }

  fs::path dir_;
};

TEST_F(ApplicationRoads, ExecWritesACliResponseExactlyAndExitsWithItsCode) {
  std::string file = write(cliModule(3));
  CommandResult r = runTavrine({"exec", file, "--", "a b", "ü", ""});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "a b,ü,");
  EXPECT_EQ(r.err, "warn\n");

  CommandResult none = runTavrine({"exec", write(cliModule(0), "zero.bin")});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "warn\n");

  CommandResult usage = runTavrine({"exec", file, "x"});
  EXPECT_EQ(usage.status, 2);
}

TEST_F(ApplicationRoads, OutputThatCannotBeWrittenIsAFailure) {
  std::string file = write(cliModule(0));
  if (fs::exists("/dev/full")) {
    CommandResult full = runTavrineRedirected({"exec", file, "--", "x"}, "/dev/null", "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "write stdout: no space left on device\n");
  }
  CommandResult closed = runTavrineRedirected({"exec", file, "--", "x"}, "/dev/null", "");
  EXPECT_EQ(closed.status, 1);  // not killed by SIGPIPE, not 0
  EXPECT_EQ(closed.err, "write stdout: broken pipe\n");
}

TEST_F(ApplicationRoads, ExecRunsAReleaseDirectory) {
  fs::path release = dir_ / "release";
  auto created = release::Create(release.string(), bytes(cliModule(5)));
  ASSERT_TRUE(created) << created.error().message;
  CommandResult r = runTavrine({"exec", release.string(), "--", "r"});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.out, "r");

  // A directory of loose sources is no release.
  fs::create_directories(dir_ / "loose");
  std::ofstream(dir_ / "loose" / "main.tvn") << "def main [x]\n  x\n";
  CommandResult loose = runTavrine({"exec", (dir_ / "loose").string()});
  EXPECT_EQ(loose.status, 1);
  EXPECT_NE(loose.err, "");
}

TEST_F(ApplicationRoads, SessionsAndServersOutsideAConsole) {
  // /dev/null is a character device but no console: the terminal
  // application is started and snapshotted, not handed to a front end:
  // its view (the empty model) reaches the renderer, which refuses it.
  CommandResult tui = runTavrineRedirected({"exec", write(sessionModule("tui"))}, "/dev/null", "/dev/null");
  EXPECT_EQ(tui.status, 1);
  EXPECT_EQ(tui.err, "tui view must return Terminal\n");
  CommandResult gui = runTavrine({"exec", write(sessionModule("gui"), "gui.tvnc")});
  EXPECT_EQ(gui.status, 1);
  EXPECT_EQ(gui.err, "portable view is missing its tag\n");

  Module server = cliModule(0);
  server.Application->Surface = "server";
  CommandResult served = runTavrine({"exec", write(server, "server.tvnc")});
  EXPECT_EQ(served.status, 1);
  EXPECT_EQ(served.err, "server applications must be run with tavrine serve\n");
}

TEST_F(ApplicationRoads, ATerminalApplicationInAConsoleGoesToTheFrontEnd) {
  // The front end takes the terminal, then the first frame fails: the
  // view's error is the outcome (terminal_front_end_test.cpp drives the
  // front end itself in a tmux pane).
  CommandResult tui = runTavrineOnTerminal({"exec", write(sessionModule("tui"))});
  EXPECT_EQ(tui.status, 1);
  EXPECT_EQ(tui.err, "tui view must return Terminal\n");
  // A command-line application in a console runs as anywhere else.
  CommandResult cli = runTavrineOnTerminal({"exec", write(cliModule(4), "cli.tvnc")});
  EXPECT_EQ(cli.status, 4);
  EXPECT_EQ(cli.err, "warn\n");
}

// `run` compiles the source, then runs it as `exec` would.
class RunRoad : public ApplicationRoads {
 protected:
  std::string source(const std::string& text) {
    fs::path p = dir_ / "main.tvn";
    std::ofstream(p) << text;
    return p.string();
  }
};

constexpr const char* kCliProgram =
    "use \"std/cli.tvn\"\n\napp tool\n  cli\n    main main\n\ndef main [args: Vector[String]]\n"
    "  cli.response (join args \",\") \"warn\\n\" 3\n";

TEST_F(RunRoad, RunsACliApplicationWithItsArguments) {
  std::string file = source(kCliProgram);
  CommandResult r = runTavrine({"run", file, "--", "a b", "--flag"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(r.out, "a b,--flag");
  EXPECT_EQ(r.err, "warn\n");
}

TEST_F(RunRoad, FailsOnOutputThatCannotBeWritten) {
  std::string file = source(kCliProgram);
  if (fs::exists("/dev/full")) {
    CommandResult full = runTavrineRedirected({"run", file, "--", "x"}, "/dev/null", "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "write stdout: no space left on device\n");
  }
  CommandResult quiet = runTavrineRedirected({"run", file, "--", "x"}, "/dev/null", "/dev/null");
  EXPECT_EQ(quiet.status, 3);
  EXPECT_EQ(quiet.err, "warn\n");
}

// The compact form of a JSON document, or the parse error.
std::string compact(const std::string& text) {
  auto parsed = jsonvalue::Parse(text);
  if (!parsed) return "! " + parsed.error().message;
  auto written = jsonvalue::MarshalJSON(*parsed);
  return written ? *written : "! " + written.error().message;
}

TEST_F(RunRoad, DesktopAndTerminalApplicationsOutsideAConsolePrintTheirSnapshot) {
  // The start message has run; the view is the real renderer's tree.
  // Compact JSON sorts the keys.
  struct Case {
    std::string program, snapshot;
  } cases[] = {
      {"app Counter\n  gui\n    model\n      :count 0\n    update step\n    view show\n    start \"inc\"\n"
       "def step [model message]\n  if (= message \"inc\")\n    assoc model \"count\" (+ (get model \"count\") 1)\n"
       "    model\n"
       "def show [model]\n  div :class \"c\"\n    p (str (get model \"count\"))\n    button :on-click \"inc\"\n"
       "      span \"+\"\n",
       R"({"ok":true,"snapshot":{"appName":"Counter","model":{"count":1},"surface":"gui","view":{"children":[)"
       R"({"children":[{"text":"1"}],"tag":"p"},{"children":[{"children":[{"text":"+"}],"tag":"span"}],)"
       R"("events":{"click":{"id":"vm-1","kind":"message"}},"tag":"button"}],"props":{"class":"c"},"tag":"div"}}})"},
      {"app Term\n  tui\n    model\n      :last \"k\"\n    update step\n    view show\n"
       "def step [model event]\n  assoc model \"last\" event\n"
       "def show [model]\n  terminal 2 1\n    text 1 0 (get model \"last\") \"red\"\n",
       R"({"ok":true,"snapshot":{"appName":"Term","model":{"last":"k"},"surface":"tui","terminal":{"cells":[)"
       R"({"background":"#000000","foreground":"#ffffff","glyph":" "},)"
       R"({"background":"#000000","foreground":"#ff5555","glyph":"k"}],"height":1,"width":2},"view":{}}})"},
  };
  for (const Case& c : cases) {
    CommandResult r = runTavrine({"run", source(c.program)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(compact(r.out), c.snapshot);
  }
}

}  // namespace
}  // namespace tavrine::testing
