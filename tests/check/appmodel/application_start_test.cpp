// Starting a desktop or terminal application inside a checking session:
// the lifecycle checks, init, the start message through update, and how
// update results and commands are taken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/appmodel/app_model.h"
#include "check/session_fixture.h"
#include "value/plain.h"
#include "value/records.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

using testing::checkLines;
using testing::sessionFromTexts;

// A source text with the complete list of diagnostics it must yield; an empty list means none. In
// the expected text, a static checker line begins with the module path and a start-up line with a
// bare colon, so each case also fixes which of the two reports the problem.
struct StartCase {
  const char* name;
  std::string source;
  std::vector<std::string> want;  // the sorted, described diagnostics
};

// The whole list is compared, so an extra diagnostic fails a case just as an absent one does. A
// failed EXPECT does not end the loop, and the remaining cases still run.
void expectStarts(const std::vector<StartCase>& cases) {
  for (const StartCase& c : cases) EXPECT_EQ(checkLines({{"main.tvn", c.source}}), c.want) << c.name;
}

// Cases mostly append this after the functions under test, so its two lines leave the expected
// line numbers above it unchanged.
const std::string kView = "def show [model]\n  p \"x\"\n";
// A terminal application's view draws a terminal.
const std::string kTerminalView = "def show [model]\n  terminal 1 1\n";

TEST(ApplicationStart, LifecycleChecksAtTheirSpans) {
  expectStarts({
      {"unknown init", "app a\n  gui\n    init boot\n    view show\n" + kView,
       {":3:5 S0001 unknown init function main.tvn::boot"}},
      {"init of two parameters", "app a\n  gui\n    init boot\n    view show\ndef boot [x y]\n  dict\n" + kView,
       {":6:3 S0002 init function expects zero parameters or one argument Vector"}},
      {"init parameter of Int", "app a\n  gui\n    init boot\n    view show\ndef boot [n: Int]\n  dict\n" + kView,
       {":5:11 S0003 init argument parameter must accept Vector"}},
      {"async init", "app a\n  gui\n    init boot\n    view show\nasync def boot []\n  dict\n" + kView,
       {":6:3 S0003 init function must be synchronous and pure"}},
      {"init of an Int", "app a\n  gui\n    init boot\n    view show\ndef boot []\n  let n 1\n  n\n" + kView,
       {":7:3 S0003 init must return a Dict or record model"}},
      {"unknown view", "app a\n  gui\n    model\n      :n 1\n    view page\n", {":3:5 S0001 unknown view function main.tvn::page"}},
      {"unknown view of a stateless gui is at its role", "app a\n  gui\n    view page\n",
       {":2:3 S0001 unknown view function main.tvn::page"}},
      {"async view", "app a\n  gui\n    model\n      :n 1\n    view show\nasync def show [model]\n  p \"x\"\n",
       {":7:3 S0003 view function must be synchronous and pure"}},
      // The view is a function of the application's module, whose body the
      // static checker always visits: its arity rule, with the module path,
      // comes before the start-up's own.
      {"view of two parameters", "app a\n  gui\n    model\n      :n 1\n    view show\ndef show [m e]\n  p \"x\"\n",
       {"main.tvn:6:1 S0002 view function expects zero parameters or [model]"}},
      {"unknown update", "app a\n  gui\n    model\n      :n 1\n    update step\n    view show\n" + kView,
       {":3:5 S0001 unknown update function main.tvn::step"}},
      {"gui update of three parameters",
       "app a\n  gui\n    model\n      :n 1\n    update step\n    view show\ndef step [m p e]\n  m\n" + kView,
       {":8:3 S0002 update function expects [model message]"}},
      {"tui update of one parameter",
       "app a\n  tui\n    model\n      :n 1\n    update step\n    view show\ndef step [m]\n  m\n" + kTerminalView,
       {":8:3 S0002 tui update expects [model event] or [model pane event]"}},
      {"async update",
       "app a\n  gui\n    model\n      :n 1\n    update step\n    view show\nasync def step [m e]\n  m\n" + kView,
       {":8:3 S0003 update function must be synchronous and pure"}},
      {"tui event of String",
       "app a\n  tui\n    model\n      :n 1\n    update step\n    view show\ndef step [m e: String]\n  m\n" + kTerminalView,
       {":7:13 S0003 tui update event parameter must be Dict"}},
      {"tui pane of Int",
       "app a\n  tui\n    model\n      :n 1\n    update step\n    view show\ndef step [m p: Int e: Dict]\n  m\n" + kTerminalView,
       {":7:13 S0003 tui update pane parameter must be String"}},
      {"tui pane untyped, event Dict",
       "app a\n  tui\n    model\n      :n 1\n    update step\n    view show\ndef step [m p e: Dict]\n  m\n" + kTerminalView, {}},
      {"start without update", "app a\n  gui\n    model\n      :n 1\n    start Go\n    view show\n" + kView,
       {":5:5 S0006 start requires an update function"}},
  });
}

// The init function stores its parameter in the model, which is how the test gets to see it. The
// argument "2" must stay a String although it looks like a number, and without arguments the
// parameter is an empty Vector, not nil.
TEST(ApplicationStart, InitReceivesTheArgumentsAsStrings) {
  std::string source = "app a\n  gui\n    init boot\n    view show\ndef boot [args]\n  dict\n    :args args\n" + kView;
  for (std::vector<std::string> arguments : {std::vector<std::string>{"one", "2"}, std::vector<std::string>{}}) {
    auto built = sessionFromTexts({{"main.tvn", source}}, "main.tvn", false, arguments);
    ASSERT_TRUE(built.session) << testing::describe(built.diagnostics.front());
    const value::List* got = value::asList(built.session->model->at("args"));
    ASSERT_TRUE(got);
    ASSERT_EQ(got->items.size(), arguments.size());
    for (size_t i = 0; i < arguments.size(); ++i) EXPECT_EQ(value::asString(got->items[i])->text(), arguments[i]);
  }
}

// A counter whose update receives `start` as its first message.
std::string counterStartingWith(const std::string& start) {
  return "app counter\n  gui\n    model\n      :count 0\n    update step\n    start " + start + "\n    view show\n"
         "variant Msg\n  Add n: Int\n  Reset\n" +
         kView;
}
// Namespace-scope strings in one source are initialised in order of definition, so this must stay
// below kView, which counterStartingWith reads.
const std::string kCounter = counterStartingWith("(Add 2)");

// The model starts with count 0, and the message (Add 2) takes the `Add n` branch, giving 0 + 2 =
// 2. The result is a plain Dict and not a command, so pendingCommand stays nil.
TEST(ApplicationStart, StartMessageGoesThroughUpdate) {
  auto built = sessionFromTexts(
      {{"main.tvn", kCounter + "def step [model msg]\n  match msg\n    Add n\n      dict\n        :count (+ (get model \"count\") n)\n"
                               "    Reset\n      model\n"}});
  ASSERT_TRUE(built.session) << testing::describe(built.diagnostics.front());
  EXPECT_EQ(built.session->model->at("count").asInt(), 2);
  EXPECT_TRUE(built.session->pendingCommand.isNil());
}

TEST(ApplicationStart, UpdateResultsThatAreRefused) {
  const std::string work = "async def work []\n  1\n";
  // Both records have the same single field, so refusing an Other where a Model is due can rest
  // only on the record type, not on its shape.
  const std::string record = "record Model\n  count: Int\nrecord Other\n  count: Int\n";
  // An update whose body plainly returns a wrong value is the static
  // checker's to refuse (with the module path); the start-up meets results it
  // cannot know, here the start message handed back.
  const std::string echo = "def step [model msg]\n  msg\n";
  const std::string typed = "app a\n  gui\n    init boot\n    update step\n    start 1\n    view show\n" + record + kView +
                            "def boot []\n  Model\n    :count 0\n";
  // The start message is a call to `next`, which each case defines. It is evaluated at start-up,
  // and echo then returns its value as the update result.
  const std::string typedStartingWith = "app a\n  gui\n    init boot\n    update step\n    start (next)\n    view show\n" +
                                        record + kView + "def boot []\n  Model\n    :count 0\n";
  // Most cases come in pairs: the same wrong value once written in the body of step, where the
  // static checker reports it at that body, and once passed through echo, where the start-up
  // reports it at the start form. The Task case shows that the search goes into nested values,
  // here a Vector inside the Dict.
  expectStarts({
      {"nil", kCounter + "def step [model msg]\n  nil\n", {"main.tvn:14:3 S0003 update must return the app model or a command"}},
      {"nil as the message", counterStartingWith("nil") + echo, {":6:5 S0003 update must return the next model or a command"}},
      {"an Int", kCounter + "def step [model msg]\n  3\n", {"main.tvn:14:3 S0003 update must return the app model or a command"}},
      {"an Int as the message", counterStartingWith("3") + echo, {":6:5 S0003 update must return the next model or a command"}},
      {"a task in a Vector of the Dict", kCounter + work + "def step [model msg]\n  dict\n    :jobs [(work)]\n",
       {":6:5 S0003 update model cannot contain a Task"}},
      {"a record without a model type",
       kCounter + record + "def step [model msg]\n  Model\n    :count 1\n",
       {"main.tvn:18:3 S0003 update must return Dict, but its body returns Model"}},
      {"a record as the message without a model type",
       counterStartingWith("(next)") + record + "def next []\n  Model\n    :count 1\n" + echo,
       {":6:5 S0003 update must return the app model"}},
      {"a Dict with a model type", typed + "def step [model msg]\n  dict\n    :count 1\n",
       {"main.tvn:17:3 S0003 update must return Model, but its body returns Dict[Int]"}},
      {"a Dict as the message with a model type", typedStartingWith + "def next []\n  dict\n    :count 1\n" + echo,
       {":5:5 S0003 update must return Model"}},
      {"a record of another type", typed + "def step [model msg]\n  Other\n    :count 1\n",
       {"main.tvn:17:3 S0003 update must return Model, but its body returns Other"}},
      {"a record of another type as the message", typedStartingWith + "def next []\n  Other\n    :count 1\n" + echo,
       {":5:5 S0003 update must return Model"}},
  });
}

TEST(ApplicationStart, RecordModelsKeepTheirType) {
  // The next model comes from a generic helper: a record of the model's
  // type whatever its type arguments say is taken, and the model keeps its
  // own type.
  std::string source =
      "app a\n  gui\n    init boot\n    update step\n    start 5\n    view show\n"
      "record Box [T]\n  value: T\n" +
      kView +
      "def boot []\n  Box\n    :value 1\n"
      "def rebox [T] [v: T] -> Box[T]\n  Box\n    :value v\n"
      "def step [model msg]\n  rebox msg\n";
  auto built = sessionFromTexts({{"main.tvn", source}});
  ASSERT_TRUE(built.session) << testing::describe(built.diagnostics.front());
  // The type comes from what boot returned, a Box around the Int 1. The start message 5 then
  // passes through rebox, so the value below changes while this type does not.
  EXPECT_EQ(built.session->app.modelType, "main.tvn::Box<Int>");
  EXPECT_EQ(built.session->model->at("value").asInt(), 5);
}

TEST(ApplicationStart, ACommandIsKeptPendingWithItsModel) {
  std::string source = kCounter +
                       "async def fetch []\n  Ok 1\n"
                       "def step [model msg]\n  command\n    :model\n      dict\n        :count 9\n"
                       "    :run (fetch)\n    :ok Add\n    :error\n      fn [e]\n        Add 0\n";
  auto built = sessionFromTexts({{"main.tvn", source}});
  ASSERT_TRUE(built.session) << testing::describe(built.diagnostics.front());
  EXPECT_EQ(built.session->model->at("count").asInt(), 9);
  const commandValue* pending = asCommand(built.session->pendingCommand);
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->span.start.line, 16);

  // A command whose model is refused stores nothing.
  std::string refused = kCounter +
                        "async def fetch []\n  Ok 1\n"
                        "def step [model msg]\n  command\n    :model\n      dict\n        :job (fetch)\n"
                        "    :run (fetch)\n    :ok Add\n    :error Add\n";
  EXPECT_EQ(checkLines({{"main.tvn", refused}}),
            std::vector<std::string>{":6:5 S0003 command model cannot contain a Task"});
}

// Calls applyUpdateResult directly, since a session that fails to start cannot be inspected
// afterwards. A returned diagnostic means refusal. Three results are tried in turn on a model with
// count 1: nil, a Dict with count 7, and a command carrying a Dict with count 8; neither 7 nor 8
// may show up.
TEST(ApplicationStart, ARefusedResultChangesNothing) {
  Session session;
  session.model.emplace();
  session.model->emplace("count", value::Value::integer(1));
  EXPECT_TRUE(applyUpdateResult(session, value::Value(), Span{}));
  // With a model type set, a Dict no longer fits as the next model. Without this line the Dict
  // below would be an acceptable result.
  session.app.modelType = "main.tvn::Model";
  EXPECT_TRUE(applyUpdateResult(session, value::makeMap({{"count", value::Value::integer(7)}}), Span{}));
  // The model is filled in before the move further down, which hands the command over to the Value
  // and leaves this reference unusable.
  auto command = value::make<commandValue>();
  command->model = value::makeMap({{"count", value::Value::integer(8)}});
  EXPECT_TRUE(applyUpdateResult(session, value::Value::object(std::move(command)), Span{}));
  EXPECT_EQ(session.model->size(), 1u);
  EXPECT_EQ(session.model->at("count").asInt(), 1) << "the model stays as it was";
  EXPECT_TRUE(session.pendingCommand.isNil()) << "a command whose model is refused is not kept";
}

}  // namespace
}  // namespace tavrine::check
