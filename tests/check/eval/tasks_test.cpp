// `await`: where it is allowed, the shapes it takes, and what awaiting each
// kind of task gives in a session that has no host.
#include <gtest/gtest.h>

#include <string>

#include "eval_cases.h"
#include "check/eval/builtins.h"
#include "runtimecontract/host_tasks.h"

namespace tavrine::check::testing {

using namespace tavrine::phase0;

namespace {

// Calls `main` of the program as an awaited task would run it.
std::string awaitMain(const std::string& source, std::initializer_list<std::string_view> capabilities = {}) {
  EvalFixture f(source);
  EXPECT_TRUE(f.readProblems.empty()) << source;
  for (std::string_view c : capabilities) f.session.app.capabilities.insert(std::string(c));
  Span span;
  span.start = Position{0, 20, 1};
  return outcome(callInternal(f.session, qualified("main"), {}, span, true));
}

TEST(Await, WhereItIsAllowed) {
  const EvalCase cases[] = {
      {"in a constant-like block", "await 5", "S0003 1:1 await may only be used inside an async function"},
      {"in an ordinary function", "def f []\n  await 5\n(f)", "S0003 2:3 await may only be used inside an async function"},
      {"even malformed", "def f []\n  await\n(f)", "S0003 2:3 await may only be used inside an async function"},
  };
  for (const EvalCase& c : cases) expectEvaluates(c);
  // A closure made inside an async body is not async itself.
  EXPECT_EQ(awaitMain("async def main []\n  let g\n    fn []\n      await 1\n  (g)"),
            "S0003 4:7 await may only be used inside an async function");
}

TEST(Await, Shapes) {
  EXPECT_EQ(awaitMain("async def main []\n  await"), "S0002 2:3 await expects one task expression");
  EXPECT_EQ(awaitMain("async def main []\n  await\n    1\n    2"), "S0002 2:3 await expects one task expression");
  EXPECT_EQ(awaitMain("async def main []\n  await 5"), "S0003 2:3 await expects a Task value");
  EXPECT_EQ(awaitMain("async def main []\n  await\n    5"), "S0003 3:5 await expects a Task value");
}

TEST(Await, FunctionsAndClosuresRun) {
  EXPECT_EQ(awaitMain("async def twice [x]\n  [x x]\nasync def main []\n  await twice 3"), "[3 3]");
  // The same stored task runs again each time it is awaited.
  EXPECT_EQ(awaitMain("async def one []\n  1\nasync def main []\n  let t (one)\n  [(await t) (await t)]"), "[1 1]");
  // A task that an awaited function returns is not performed in turn.
  EXPECT_EQ(awaitMain("async def inner []\n  1\nasync def outer []\n  (inner)\nasync def main []\n  await (outer)"),
            "<task>");
  // An async closure's parameter types are checked when it is awaited, at
  // the await.
  EXPECT_EQ(awaitMain("async def main []\n  let g\n    async fn [n: Int]\n      n\n  await g \"s\""),
            "S0003 5:3 fn argument 1 must be Int, got String");
}

// Every host task that passes its gate ends, awaited, in the Error naming
// the facility this host lacks.
TEST(Await, HostTasksAreUnavailable) {
  Session s;
  for (std::string_view c : runtimecontract::portableCapabilities()) s.app.capabilities.insert(std::string(c));
  Env env;
  env.set(kHiddenAsync, value::Value::boolean(true));
  for (const runtimecontract::HostTask& task : runtimecontract::hostTasks()) {
    std::vector<value::Value> args;
    if (task.name == "proc.run" || task.name.starts_with("db.q") || task.name.starts_with("db.e"))
      args = {value::makeString("x"), value::makeList({})};
    else if (task.name == "db.migrate" || task.name == "db.transaction")
      args = {value::makeList({})};
    else if (task.name == "clock.sleep")
      args = {value::Value::integer(1)};
    else
      for (int i = 0; i < task.argumentCount; ++i) args.push_back(value::makeString("x"));
    BuiltinOutcome made = builtin(s, task.name, args, Span{}, nullptr);
    ASSERT_FALSE(made.diagnostic) << task.name << ": " << made.diagnostic->message;
    env.set("t", made.value);
    EvalFixture f("await t");
    ASSERT_FALSE(f.tail.empty());
    EvalResult r = evalAwait(s, *f.tail.front(), env);
    ASSERT_TRUE(r.ok()) << task.name << ": " << r.diagnostic->message;
    EXPECT_EQ(outcome(r), "Error(\"" + std::string(task.unavailableMessage) + "\")") << task.name;
  }
  EXPECT_EQ(awaitMain("async def main []\n  await http.get \"https://example.test\"", {"http"}),
            "Error(\"HTTP is unavailable in this host\")");
  EXPECT_EQ(awaitMain("async def main []\n  await http.get \"u\""), "S0003 2:3 http.get requires the http capability");
}

}  // namespace
}  // namespace tavrine::check::testing
