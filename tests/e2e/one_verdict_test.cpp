// One verdict on every road: a program with a fault is refused by `check`,
// `run`, `compile`, `release create`, `render`, `test` and the loop, each
// naming the same first fault at the same place in the same words, and a
// valid program is accepted by all of them. Each fault is a small set of
// declarations; the same declarations make a command-line application, a
// desktop application (for `render`), a test module and the loop's entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/run_command.h"
#include "e2e/scratch_directory.h"

namespace tavrine::testing {
namespace {

struct Fault {
  const char* name;
  const char* declarations;  // holds the fault
  const char* call;          // an expression that uses them
  const char* message;       // the first fault, as `check` words it
};

const std::vector<Fault> kFaults = {
    {"wrong return type", "def half [n: Int] -> Int\n  / n 2.0\n", "half 3",
     "half must return Int, but its body returns Float"},
    {"wrong argument type", "def double [n: Int] -> Int\n  * n 2\n\ndef probe [] -> Int\n  double \"4\"\n", "call probe",
     "argument 1 to double must be Int, got String"},
    {"record field of the wrong type",
     "record Point\n  x: Int\n  y: Int\n\ndef probe [] -> Int\n  let p\n    Point\n      :x 1\n      :y \"two\"\n  p.x\n",
     "call probe", "y must be Int, got String"},
    {"implement without a protocol method",
     "protocol Describe\n  describe [x] -> String\n  label [x] -> String\n\nimplement Describe Int\n  describe [x]\n    "
     "concat \"n \" (str x)\n",
     "describe 7", "implementation is missing method label"},
    {"match arm that binds no payload",
     "variant Shape\n  Circle r: Float\n  Dot\n\ndef area [s: Shape] -> Float\n  match s\n    Circle\n      1.0\n    "
     "Dot\n      0.5\n",
     "area Dot", "Circle requires a payload binding"},
    {"variant case named Ok", "variant Answer\n  Ok\n  Nope\n", "1", "Ok is reserved by Result"},
    {"calling an Int", "def probe [] -> Int\n  let n 3\n  n 4\n", "call probe", "cannot call Int"},
    {"reduce function of the wrong shape", "def add [a: Int] -> Int\n  + a 1\n\ndef probe [] -> Int\n  reduce add 0 [1 2 3]\n",
     "call probe", "reduce function must accept accumulator and element arguments"},
    {"if with an Int condition", "def probe [] -> String\n  if 1 \"yes\" \"no\"\n", "call probe",
     "if condition must be Bool, got Int"},
    {"unknown name", "def probe [] -> Int\n  let count 3\n  cuont\n", "call probe", "unknown name cuont; did you mean count?"},
    {"unknown module alias", "def probe [] -> Float\n  math.sqrt 4.0\n", "call probe", "module math is not imported"},
    // The native compiler accepts this one (its builtin `+` as a value gives
    // Any); the checker refuses it, and so every road does.
    {"reduce that widens its Int accumulator", "def probe []\n  reduce + 0 [1 2.5]\n", "call probe",
     "reduce function must return Int, got Number"},
};

std::string cliApp(const std::string& declarations, const std::string& call) {
  return "use \"std/cli.tvn\"\n\napp tool\n  cli\n    main main\n\n" + declarations +
         "\ndef main [args: Vector[String]]\n  cli.success \"{" + call + "}\\n\"\n";
}

std::string guiApp(const std::string& declarations, const std::string& call) {
  return "app pad\n  gui\n    model\n      :count 0\n    update step\n    view show\n\n" + declarations +
         "\ndef step [model message]\n  model\n\ndef show [model]\n  span (str (" + call + "))\n";
}

// "path:line:column: message" of a road's error line, with the path made
// relative to the scratch directory (the roads print the absolute path).
std::string errorLine(const CommandResult& r, const ScratchDirectory& dir) {
  std::string line = r.err.substr(0, r.err.find('\n'));
  // `release` words its failure as a JSON object.
  const std::string json = "{\"error\":\"";
  if (line.starts_with(json)) line = line.substr(json.size(), line.find("\",\"ok\"") - json.size());
  const std::string prefix = dir.path() + "/";
  if (line.starts_with(prefix)) line.erase(0, prefix.size());
  return line;
}

// The text after the first `"key": ` from `from` on: a quoted string's
// contents or a bare number.
std::string field(const std::string& out, const std::string& key, size_t from) {
  size_t at = out.find("\"" + key + "\": ", from);
  if (at == std::string::npos) return "?";
  at += key.size() + 4;
  if (out[at] == '"') return out.substr(at + 1, out.find('"', at + 1) - at - 1);
  return out.substr(at, out.find_first_of(",\n}", at) - at);
}

// The first diagnostic of `check`, written as the roads write an error.
// Its object is printed with "path" and "message" before "primary", and
// there "start" before "end".
std::string checkLine(const ScratchDirectory& dir, const std::string& file) {
  CommandResult r = runTavrine({"check", file}, "", dir.path());
  if (r.status != 1) return "check status " + std::to_string(r.status) + ": " + r.out;
  const size_t first = r.out.find("\"code\"");
  if (first == std::string::npos) return "check printed no diagnostic: " + r.out;
  const size_t start = r.out.find("\"start\"", first);
  return field(r.out, "path", first) + ":" + field(r.out, "line", start) + ":" + field(r.out, "column", start) +
         ": " + field(r.out, "message", first);
}

// Every road refuses `file` with `expected` as its first line.
void expectRefusedEverywhere(const ScratchDirectory& dir, const std::string& file, const std::string& expected,
                             bool renders) {
  CommandResult run = runTavrine({"run", file}, "", dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(errorLine(run, dir), expected) << "run";
  CommandResult compiled = runTavrine({"compile", file, "-o", "out.tvnc"}, "", dir.path());
  EXPECT_EQ(compiled.status, 1) << "compile wrote a module: " << compiled.out;
  EXPECT_EQ(errorLine(compiled, dir), expected) << "compile";
  if (compiled.status == 0) {
    CommandResult ran = runTavrine({"exec", dir.path("out.tvnc")});
    ADD_FAILURE() << "exec of the module: " << ran.out << ran.err;
  }
  CommandResult released = runTavrine({"release", "create", file, "-o", "release"}, "", dir.path());
  EXPECT_EQ(released.status, 1) << "release create";
  EXPECT_EQ(errorLine(released, dir), expected) << "release create";
  if (renders) {
    CommandResult rendered = runTavrine({"render", file}, "", dir.path());
    EXPECT_EQ(rendered.status, 1) << "render";
    EXPECT_EQ(errorLine(rendered, dir), expected) << "render";
  }
}

TEST(OneVerdict, EveryRoadRefusesAFaultWithTheSameFirstMessage) {
  for (const Fault& fault : kFaults) {
    SCOPED_TRACE(fault.name);
    ScratchDirectory dir;
    dir.write("cli.tvn", cliApp(fault.declarations, fault.call));
    const std::string cli = checkLine(dir, "cli.tvn");
    EXPECT_TRUE(cli.starts_with("cli.tvn:") && cli.ends_with(": " + std::string(fault.message))) << cli;
    expectRefusedEverywhere(dir, "cli.tvn", cli, false);

    dir.write("gui.tvn", guiApp(fault.declarations, fault.call));
    const std::string gui = checkLine(dir, "gui.tvn");
    EXPECT_TRUE(gui.starts_with("gui.tvn:") && gui.ends_with(": " + std::string(fault.message))) << gui;
    expectRefusedEverywhere(dir, "gui.tvn", gui, true);

    // The test runner checks a test module of the same declarations.
    dir.write("fault_test.tvn", std::string(fault.declarations) + "\ntest \"holds\"\n  = 1 1\n");
    const std::string tests = checkLine(dir, "fault_test.tvn");
    EXPECT_TRUE(tests.ends_with(": " + std::string(fault.message))) << tests;
    CommandResult tested = runTavrine({"test", "fault_test.tvn"}, "", dir.path());
    EXPECT_NE(tested.status, 0) << tested.out;
    EXPECT_EQ(errorLine(tested, dir), tests) << "test";

    // The loop places a fault in its own entry and prints it after the
    // code; the declarations' entries come first, so the first line that
    // is not "ok" names the fault.
    CommandResult loop = runTavrine({"repl"}, std::string(fault.declarations) + "\n" + fault.call + "\n", dir.path());
    EXPECT_EQ(loop.status, 0) << loop.err;
    std::string out = loop.out;
    while (out.starts_with("ok\n")) out.erase(0, 3);
    const std::string first = out.substr(0, out.find('\n'));
    EXPECT_TRUE(first.ends_with(" " + std::string(fault.message))) << "loop: " << loop.out;
  }
}

TEST(OneVerdict, TheLoopRefusesALetOfTheWrongType) {
  // The self-hosted compiler types nothing: the loop no longer runs its
  // module and shows the value the type refuses.
  ScratchDirectory dir;
  CommandResult loop = runTavrine({"repl"}, "let n: Int 2.5\nn\n", dir.path());
  EXPECT_EQ(loop.status, 0) << loop.err;
  EXPECT_EQ(loop.out, "C0001 1:12 let n must be Int, got Float\nC0001 1:1 n is not defined\n");
}

struct Valid {
  const char* name;
  const char* declarations;
  const char* call;
  const char* value;  // as the program prints it
};

const std::vector<Valid> kValid = {
    {"float division", "def half [n: Int] -> Float\n  / n 2.0\n", "half 3", "1.5"},
    {"record literal", "record Point\n  x: Int\n  y: Int\n\ndef probe [] -> Int\n  let p\n    Point\n      :x 1\n      :y 2\n  p.y\n",
     "call probe", "2"},
    {"match with payloads",
     "variant Shape\n  Circle r: Float\n  Dot\n\ndef area [s: Shape] -> Float\n  match s\n    Circle r\n      r\n    "
     "Dot\n      0.5\n",
     "area (Circle 2.5)", "2.5"},
    {"reduce", "def add [total: Int item: Int] -> Int\n  + total item\n\ndef probe [] -> Int\n  reduce add 0 [1 2 3]\n",
     "call probe", "6"},
    // The compiler types a literal of Ints and Floats as Numbers; so does
    // the checker, which must not refuse what every other road runs.
    {"a literal of Ints and Floats", "def probe []\n  let xs [1 2.5]\n  + 1 (get xs 1)\n", "call probe", "3.5"},
    // An element of a literal of an Int and a String is checked where it is
    // used, when the program runs.
    {"element of a mixed literal used as a number", "def probe [] -> Int\n  let xs [1 \"a\"]\n  + 1 (get xs 0)\n",
     "call probe", "2"},
    // A written Any result is the callers' contract, whatever one branch gives.
    {"branches of two Any results",
     "record Box\n  value: Int\n\ndef boxed [n: Int] -> Any\n  Box\n    :value n\n\ndef pick [n: Int] -> Any\n  if (> n 0)\n"
     "    boxed n\n    Ok n\n\ndef weight [x: Any] -> Int\n  3\n",
     "+ (weight (pick 1)) (weight (pick 0))", "6"},
};

TEST(OneVerdict, EveryRoadAcceptsAValidProgram) {
  for (const Valid& valid : kValid) {
    SCOPED_TRACE(valid.name);
    ScratchDirectory dir;
    dir.write("cli.tvn", cliApp(valid.declarations, valid.call));
    CommandResult checked = runTavrine({"check", "cli.tvn"}, "", dir.path());
    EXPECT_EQ(checked.status, 0) << checked.out;
    CommandResult run = runTavrine({"run", "cli.tvn"}, "", dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, std::string(valid.value) + "\n");
    CommandResult compiled = runTavrine({"compile", "cli.tvn", "-o", "out.tvnc"}, "", dir.path());
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    CommandResult ran = runTavrine({"exec", dir.path("out.tvnc")});
    EXPECT_EQ(ran.out, run.out) << ran.err;
    CommandResult released = runTavrine({"release", "create", "cli.tvn", "-o", "release"}, "", dir.path());
    EXPECT_EQ(released.status, 0) << released.err;
    CommandResult fromRelease = runTavrine({"exec", dir.path("release")});
    EXPECT_EQ(fromRelease.out, run.out) << fromRelease.err;

    dir.write("gui.tvn", guiApp(valid.declarations, valid.call));
    CommandResult guiChecked = runTavrine({"check", "gui.tvn"}, "", dir.path());
    EXPECT_EQ(guiChecked.status, 0) << guiChecked.out;
    CommandResult rendered = runTavrine({"render", "gui.tvn"}, "", dir.path());
    EXPECT_EQ(rendered.status, 0) << rendered.err;
    EXPECT_NE(rendered.out.find("<span>" + std::string(valid.value) + "</span>"), std::string::npos) << rendered.out;

    CommandResult loop = runTavrine({"repl"}, std::string(valid.declarations) + "\n" + valid.call + "\n", dir.path());
    EXPECT_EQ(loop.status, 0) << loop.err;
    EXPECT_TRUE(loop.out.ends_with("\n" + std::string(valid.value) + "\n")) << loop.out;
  }
}

// A String on a handler is a message that reaches update as its text: the
// checker accepts it as every other road does.
TEST(OneVerdict, EveryRoadAcceptsAnAppWhoseMessagesAreStrings) {
  ScratchDirectory dir;
  dir.write("counter.tvn",
            "app counter\n  gui\n    model\n      :count 0\n    update step\n    view show\n\n"
            "def step [model message]\n  if (= message \"inc\")\n    assoc model \"count\" (+ model.count 1)\n    model\n\n"
            "def show [model]\n  button :on-click \"inc\"\n    span (str model.count)\n");
  CommandResult checked = runTavrine({"check", "counter.tvn"}, "", dir.path());
  EXPECT_EQ(checked.status, 0) << checked.out;
  CommandResult run = runTavrine({"run", "counter.tvn"}, "", dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  CommandResult rendered = runTavrine({"render", "counter.tvn"}, "", dir.path());
  EXPECT_EQ(rendered.status, 0) << rendered.err;
  EXPECT_NE(rendered.out.find("data-tavrine-kind-click=\"message\"><span>0</span>"), std::string::npos) << rendered.out;
  CommandResult compiled = runTavrine({"compile", "counter.tvn", "-o", "out.tvnc"}, "", dir.path());
  EXPECT_EQ(compiled.status, 0) << compiled.err;
}

}  // namespace
}  // namespace tavrine::testing
