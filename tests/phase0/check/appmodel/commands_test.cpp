// The `command` form: only inside the update function, its four fields in
// any order, each checked after all are evaluated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "phase0/check/session_fixture.h"

namespace tavrine::phase0 {
namespace {

using testing::checkLines;

// An application whose start message runs `step`; the body of `step`
// (line 14 on) is the case's.
const std::string kApp =
    "app a\n  gui\n    model\n      :n 0\n    update step\n    start (Add 1)\n    view show\n"
    "variant Msg\n  Add n: Int\n  Reset\n"
    "async def fetch []\n  1\n";
// Every function here has a role in the cases: `show` is the view the app names, `one` is a valid
// unary callback and `two` has one parameter too many. The tail is six lines long, which counts
// towards the positions of text appended after it.
const std::string kTail = "def show [model]\n  p \"x\"\ndef one [x]\n  x\ndef two [x y]\n  x\n";

// The body must bring its own indentation and a final newline, since kTail follows it directly.
std::string withStep(const std::string& body) { return kApp + "def step [model msg]\n" + body + kTail; }

// `command` with its field lines (each given without indentation).
std::string command(const std::vector<std::string>& fields) {
  // The form starts at column 3 and its fields at column 5. Only the first line of a field is
  // indented here, so a field of several lines must write six or more spaces after each of its own
  // line breaks.
  std::string out = "  command\n";
  for (const std::string& f : fields) out += "    " + f + "\n";
  return out;
}

const std::vector<std::string> kFields = {":model model", ":run (fetch)", ":ok Add", ":error Add"};

// Works on a copy, so the shared kFields stays valid for the other rows. The index counts from 0
// and must be below 4; field 1 is the `:run` line.
std::vector<std::string> replaced(size_t at, std::string field) {
  std::vector<std::string> fields = kFields;
  fields[at] = std::move(field);
  return fields;
}

TEST(Command, AcceptedShapes) {
  // The rows cover a reversed field order, a model built in place, and callbacks given as a
  // variant case, a named function and a closure.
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
  const std::vector<Case> cases = {
      {"three fields", withStep(command({":model model", ":run (fetch)", ":ok Add"})),
       at + "S0007 command requires :model, :run, :ok, and :error"},
      {"inline term", withStep("  command :model\n    :model model\n    :run (fetch)\n    :ok Add\n    :error Add\n"),
       at + "S0007 command requires :model, :run, :ok, and :error"},
      {"a name for a field", withStep(command(replaced(1, "run (fetch)"))),
       ":16:5 S0007 command fields begin with :model, :run, :ok, or :error"},
      {"unknown field", withStep(command(replaced(1, ":task (fetch)"))), ":16:5 S0007 unknown command field :task"},
      {"duplicate before its value runs", withStep(command(replaced(1, ":model (missing 1)"))),
       ":16:5 S0007 duplicate command field :model"},
      {"field of two values", withStep(command(replaced(1, ":run (fetch) 2"))), ":16:5 S0005 field requires one value"},
      {"model of an Int", withStep(command(replaced(0, ":model 3"))), at + "S0003 command :model must be the next model"},
      {"run of an awaited value", withStep(command(replaced(1, ":run 1"))), at + "S0003 command :run must be an async task"},
      {"ok of a case without payload", withStep(command(replaced(2, ":ok Reset"))),
       at + "S0003 command :ok must be a unary completion callback"},
      {"ok of two parameters", withStep(command(replaced(2, ":ok two"))),
       at + "S0003 command :ok must be a unary completion callback"},
      {"error of a two-parameter closure", withStep(command(replaced(3, ":error\n      fn [a b]\n        a"))),
       at + "S0003 command :error must be a unary completion callback"},
      {"the model is checked first", withStep(command({":model 1", ":run 2", ":ok 3", ":error 4"})),
       at + "S0003 command :model must be the next model"},
      {"in a function that update calls", withStep("  helper model\n") + "def helper [model]\n" + command(kFields),
       ":22:3 S0003 command may only be returned by the app update function"},
      {"in init",
       "app a\n  gui\n    init boot\n    view show\nvariant Msg\n  Add n: Int\nasync def fetch []\n  1\n"
       "def boot []\n" +
           command({":model (dict)", ":run (fetch)", ":ok Add", ":error Add"}) + kTail,
       ":10:3 S0003 command may only be returned by the app update function"},
      {"in a constant",
       "variant Msg\n  Add n: Int\nasync def fetch []\n  1\nconst c\n" +
           command({":model (dict)", ":run (fetch)", ":ok Add", ":error Add"}),
       "main.tvn:6:3 S0003 command may only be returned by the app update function"},
  };
  // The whole list is compared, so each source must give exactly one diagnostic. That is what
  // proves that `missing` in the duplicate row is never looked up, and that four wrong fields
  // yield only the complaint about the model.
  for (const Case& c : cases) EXPECT_EQ(checkLines({{"main.tvn", c.source}}), std::vector<std::string>{c.want}) << c.name;
}

}  // namespace
}  // namespace tavrine::phase0
