// The `command` form: only inside the update function, its four fields in
// any order, each checked after all are evaluated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/session_fixture.h"

namespace tavrine::check {
namespace {

using testing::checkLines;

// An application whose start message runs `step`; the body of `step`
// (line 14 on) is the case's.
std::string appStartingWith(const std::string& start) {
  return "app a\n  gui\n    model\n      :n 0\n    update step\n    start " + start + "\n    view show\n"
         "variant Msg\n  Add n: Int\n  Reset\n"
         "async def fetch []\n  Ok 1\n";
}
const std::string kApp = appStartingWith("(Add 1)");
const std::string kTail = "def show [model]\n  p \"x\"\ndef one [x]\n  x\ndef two [x y]\n  x\n";

std::string withStep(const std::string& body) { return kApp + "def step [model msg]\n" + body + kTail; }
// The same with `start` as the message: a value the static checker cannot
// know, so that the command's own checks meet it when update runs.
std::string withStepStartingWith(const std::string& start, const std::string& body) {
  return appStartingWith(start) + "def step [model msg]\n" + body + kTail;
}

// `command` with its field lines (each given without indentation).
std::string command(const std::vector<std::string>& fields) {
  std::string out = "  command\n";
  for (const std::string& f : fields) out += "    " + f + "\n";
  return out;
}

const std::vector<std::string> kFields = {":model model", ":run (fetch)", ":ok Add", ":error Add"};

std::vector<std::string> replaced(size_t at, std::string field) {
  std::vector<std::string> fields = kFields;
  fields[at] = std::move(field);
  return fields;
}

TEST(Command, AcceptedShapes) {
  const std::vector<std::vector<std::string>> accepted = {
      kFields,
      {":error Add", ":ok Add", ":run (fetch)", ":model model"},
      replaced(0, ":model\n      dict\n        :n 2"),
      replaced(2, ":ok one"),
      replaced(3, ":error\n      fn [e]\n        Add 0"),
  };
  for (const auto& fields : accepted)
    EXPECT_EQ(checkLines({{"main.tvn", withStep(command(fields))}}), std::vector<std::string>{}) << fields[0];
}

TEST(Command, Refusals) {
  struct Case {
    const char* name;
    std::string source;
    std::string want;
  };
  const std::string at = ":14:3 ";  // the command form in `step`
  const std::string checked = "main.tvn" + at;  // the same, found by the static checker
  // The shape of a command and where it stands are static: the checker,
  // which walks every function body before the application starts, reports
  // them first (with the module path). Only a constant is evaluated before
  // the checker runs, so the last case is the command's own refusal.
  const std::vector<Case> cases = {
      {"three fields", withStep(command({":model model", ":run (fetch)", ":ok Add"})),
       checked + "S0007 command requires :model, :run, :ok, and :error"},
      {"inline term", withStep("  command :model\n    :model model\n    :run (fetch)\n    :ok Add\n    :error Add\n"),
       checked + "S0007 command requires :model, :run, :ok, and :error"},
      {"a name for a field", withStep(command(replaced(1, "run (fetch)"))),
       "main.tvn:16:5 S0007 command fields begin with :model, :run, :ok, or :error"},
      {"unknown field", withStep(command(replaced(1, ":task (fetch)"))), "main.tvn:16:5 S0007 unknown command field :task"},
      {"duplicate before its value runs", withStep(command(replaced(1, ":model (missing 1)"))),
       "main.tvn:16:5 S0007 duplicate command field :model"},
      {"field of two values", withStep(command(replaced(1, ":run (fetch) 2"))),
       "main.tvn:16:5 S0005 command field requires exactly one value"},
      // Field values the checker knows are its to refuse; values it cannot
      // know (the start message) reach the command's own checks.
      {"model of an Int", withStep(command(replaced(0, ":model 3"))), checked + "S0003 command :model must be Dict, got Int"},
      {"model of a message", withStep(command(replaced(0, ":model msg"))), at + "S0003 command :model must be the next model"},
      {"run of an awaited value", withStep(command(replaced(1, ":run 1"))), checked + "S0003 command :run must be a Task, got Int"},
      {"run of a message", withStep(command(replaced(1, ":run msg"))), at + "S0003 command :run must be an async task"},
      {"ok of a case without payload", withStep(command(replaced(2, ":ok Reset"))),
       checked + "S0003 command :ok must be a unary completion callback"},
      {"ok of a message", withStep(command(replaced(2, ":ok msg"))),
       at + "S0003 command :ok must be a unary completion callback"},
      {"ok of two parameters", withStep(command(replaced(2, ":ok two"))),
       checked + "S0003 command :ok must be a unary completion callback"},
      {"ok of two parameters as the message", withStepStartingWith("two", command(replaced(2, ":ok msg"))),
       at + "S0003 command :ok must be a unary completion callback"},
      {"error of a two-parameter closure", withStep(command(replaced(3, ":error\n      fn [a b]\n        a"))),
       checked + "S0003 command :error must be a unary completion callback"},
      {"error of two parameters as the message", withStepStartingWith("two", command(replaced(3, ":error msg"))),
       at + "S0003 command :error must be a unary completion callback"},
      {"the model is checked first", withStep(command({":model 1", ":run 2", ":ok 3", ":error 4"})),
       checked + "S0003 command :model must be Dict, got Int"},
      {"the model of a message is checked first", withStep(command({":model msg", ":run msg", ":ok msg", ":error msg"})),
       at + "S0003 command :model must be the next model"},
      {"in a function that update calls", withStep("  helper model\n") + "def helper [model]\n" + command(kFields),
       "main.tvn:22:3 S0003 command may only be returned by the app update function"},
      {"in init",
       "app a\n  gui\n    init boot\n    view show\nvariant Msg\n  Add n: Int\nasync def fetch []\n  Ok 1\n"
       "def boot []\n" +
           command({":model (dict)", ":run (fetch)", ":ok Add", ":error Add"}) + kTail,
       "main.tvn:10:3 S0003 command may only be returned by the app update function"},
      {"in a constant",
       "variant Msg\n  Add n: Int\nasync def fetch []\n  1\nconst c\n" +
           command({":model (dict)", ":run (fetch)", ":ok Add", ":error Add"}),
       "main.tvn:6:3 S0003 command may only be returned by the app update function"},
  };
  for (const Case& c : cases) EXPECT_EQ(checkLines({{"main.tvn", c.source}}), std::vector<std::string>{c.want}) << c.name;
}

}  // namespace
}  // namespace tavrine::check
