// The task table: every portable name is served or plainly unavailable,
// arguments are checked by position with the fixed messages, and answers
// reach a program as Results through the machine.
#include <gtest/gtest.h>

#include "bytecode/vm/assembler.h"
#include "host_fixture.h"
#include "runtimecontract/host_tasks.h"
#include "tavrine/host/clock.h"

namespace tavrine::host::testing {
namespace {

TEST(Dispatch, EveryPortableNameIsServedOrUnavailable) {
  TempDir root;
  // HostCalls turns each outcome into text: "= " and the value for an answer, "! " and the message
  // for a failure.
  HostCalls call(newNativeHost(root.path(), {}, nullptr, testOptions()));
  for (const auto& task : runtimecontract::hostTasks()) {
    std::string name(task.name);
    std::string unavailable = "! native VM task " + name + " is unavailable";
    // The tasks are called without arguments, so many may fail; what counts is that only the font
    // family fails as unavailable.
    if (name.starts_with("font.")) {
      EXPECT_EQ(call(name), unavailable);
    } else {
      EXPECT_NE(call(name), unavailable) << name;
    }
  }
  // Names are matched with their case, and an unknown name gets the same message as a known one
  // that is not served.
  EXPECT_EQ(call("FS.READ", {S("a")}), "! native VM task FS.READ is unavailable");
  EXPECT_EQ(call("fs.open"), "! native VM task fs.open is unavailable");
}

TEST(Dispatch, ArgumentsThatDoNotFitGetTheRowsMessage) {
  TempDir root;
  HostCalls call(newNativeHost(root.path(), {}, nullptr, testOptions()));
  // Checking goes into the values too: a Vector with one Int among its Strings is refused, and so
  // is an empty request String. The db rows get their argument message although no database is set
  // up, so the check comes before the handle is used.
  const struct {
    const char* task;
    std::vector<Value> args;
    const char* message;
  } cases[] = {
      {"fs.read", {I(1)}, "fs.read expects a String path"},
      {"fs.write", {S("a")}, "fs.write expects String path and content"},
      {"fs.delete", {}, "fs.delete expects a String path"},
      {"store.keys", {}, "store.keys requires an application namespace"},
      {"store.get", {S("app")}, "store.get expects a String key"},
      {"store.set", {S("app"), S("k")}, "store.set expects String key and encoded value"},
      {"store.delete", {S("app"), I(2)}, "store.delete expects a String key"},
      {"http.get", {I(1)}, "http.get expects a String URL"},
      {"http.request", {S("GET"), S("http://x"), S("")}, "http.request expects method, URL, body, and content-type Strings"},
      {"proc.run", {S("true")}, "proc.run expects a String program and Vector<String> arguments"},
      {"proc.run", {S("true"), V({S("a"), I(1)})}, "proc.run expects a String program and Vector<String> arguments"},
      {"project.read", {}, "project.read expects a String path"},
      {"project.write", {S("a.tvn")}, "project.write expects String path and content"},
      {"project.create", {S("a.tvn")}, "project.create expects String path and content"},
      {"project.delete", {I(0)}, "project.delete expects a String path"},
      {"project.run", {}, "project.run expects a String entry path"},
      {"agent.complete", {S("")}, "agent.complete expects one nonempty encoded request String"},
      {"agent.complete", {}, "agent.complete expects one nonempty encoded request String"},
      {"agent.identity", {S("x")}, "agent.identity expects no values"},
      {"db.query", {S("select 1")}, "db.query expects a SQL String and parameter Vector"},
      {"db.execute", {I(1), V({})}, "db.execute expects a SQL String and parameter Vector"},
      {"db.query-prepared", {S("q"), S("p")}, "db.query-prepared expects a SQL String and parameter Vector"},
      {"db.execute-prepared", {}, "db.execute-prepared expects a SQL String and parameter Vector"},
      {"db.transaction", {S("x")}, "db.transaction expects one statement Vector"},
      {"db.migrate", {}, "db.migrate expects one migration Vector"},
      {"clock.sleep", {Value::floating(1.5)}, "clock.sleep expects an Int duration"},
      {"clock.sleep", {}, "clock.sleep expects an Int duration"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.task, c.args), std::string("! ") + c.message) << c.task;
}

TEST(Dispatch, ArgumentsClockAndDatabaseRows) {
  TempDir root;
  HostCalls call(newNativeHost(root.path(), {"one", "two words"}, nullptr, testOptions()));
  // Surplus arguments are ignored by tasks that need none, here and in the calls below.
  EXPECT_EQ(call("argv.read", {S("ignored")}), "= [\"one\" \"two words\"]");
  HostCalls bare(newNativeHost(root.path(), {}, nullptr, testOptions()));
  EXPECT_EQ(bare("argv.read"), "= []");
  EXPECT_EQ(bare("fs.list", {I(1)}), "= []");
  EXPECT_EQ(bare("project.paths", {I(1)}), "= []");
  // The answer is the duration that was passed in, unchanged even when it is zero or negative.
  EXPECT_EQ(bare("clock.sleep", {I(0)}), "= 0");
  EXPECT_EQ(bare("clock.sleep", {I(-5)}), "= -5");
  EXPECT_EQ(bare("clock.sleep", {I(5)}), "= 5");

  // The task's time must lie between two readings of TimeNow, which holds however slow the machine
  // is. RunTask is called directly to get the number instead of its text.
  int64_t before = TimeNow();
  auto now = bare.host().RunTask("clock.now", {S("ignored")});
  ASSERT_TRUE(now && now->isInt());
  EXPECT_GE(now->asInt(), before);
  EXPECT_LE(now->asInt(), TimeNow());

  // The database rows reach the database handle once their arguments fit.
  EXPECT_EQ(bare("db.query", {S("select 1"), V({})}), "! database is unavailable; set TAVRINE_DATABASE_URL");
  // Nothing to run needs no connection.
  EXPECT_EQ(bare("db.transaction", {V({})}), "= []");
  EXPECT_EQ(bare("db.migrate", {V({})}), "= []");
  // Closing must succeed on a host whose database calls were refused or had nothing to run.
  EXPECT_TRUE(bare.host().Close());
}

TEST(Dispatch, HugeSleepDurationsStayPositive) {
  // INT64_MAX milliseconds are 9223372036854775 seconds and 807 milliseconds, hence 807,000,000
  // nanoseconds. Multiplying the whole duration up to nanoseconds first would overflow.
  struct timespec t = sleepInterval(INT64_MAX);
  EXPECT_EQ(t.tv_sec, INT64_MAX / 1000);
  EXPECT_EQ(t.tv_nsec, 807'000'000L);
  t = sleepInterval(1'500);
  EXPECT_EQ(t.tv_sec, 1);
  EXPECT_EQ(t.tv_nsec, 500'000'000L);
}

// One task per family, awaited by a machine module: the answer arrives
// as Ok or Error.
TEST(Dispatch, AnswersReachProgramsAsResults) {
  using namespace bytecode;
  using namespace bytecode::testing;
  using enum Opcode;
  TempDir root;
  root.write("notes.txt", "hello");
  SourceMap sources{{"main.tvn", "main"}};
  NativeHost native = newNativeHost(root.path(), {"arg"}, &sources, testOptions());
  // The value is stored with its namespace given by hand; the program below passes only the key
  // "k" and relies on the wrapper for the rest.
  ASSERT_TRUE(native.RunTask("store.set", {S("app"), S("k"), S("\"v\"")}));
  // What the application's capability gate does for storage tasks.
  struct Namespaced : Host {
    // A reference, so the wrapper works on the same host that was filled above, and native must
    // outlive it.
    NativeHost& inner;
    explicit Namespaced(NativeHost& h) : inner(h) {}
    Result<Value> RunTask(std::string_view name, std::vector<Value> args) override {
      // Put in front, so that store.get with "k" arrives as "app", "k"; other families pass
      // through unchanged.
      if (name.starts_with("store.")) args.insert(args.begin(), S("app"));
      return inner.RunTask(name, std::move(args));
    }
  } host(native);

  // Registers 1 to 3 hold the constants after the task name; register 4 an
  // empty Vector.
  auto module = [](std::string name, std::vector<Constant> args, bool vector = false) {
    // Constant 0 is the task name, so argument i sits in constant i + 1 and is loaded into
    // register i + 1.
    std::vector<Constant> constants{KS(name)};
    std::vector<Instruction> code;
    for (size_t i = 0; i < args.size(); ++i) {
      constants.push_back(args[i]);
      code.push_back(bytecode::testing::I(LOAD_CONST, static_cast<uint8_t>(i + 1), 0, 0, static_cast<int32_t>(i + 1)));
    }
    // The Vector takes the register right after the constants, as the arguments must be
    // consecutive. For proc.run with "true" that is register 2, and count becomes 2.
    if (vector) code.push_back(bytecode::testing::I(MAKE_VECTOR, static_cast<uint8_t>(args.size() + 1), 0, 0));
    uint8_t count = static_cast<uint8_t>(args.size() + (vector ? 1 : 0));
    // Arguments start at register 1 and the task goes into register 5, so at most four arguments
    // fit below it. AWAIT then puts the answer into register 0, which is returned.
    code.push_back(bytecode::testing::I(MAKE_HOST_TASK, 5, 1, count, 0));
    code.push_back(bytecode::testing::I(AWAIT, 0, 5));
    code.push_back(bytecode::testing::I(RETURN, 0));
    return assemble(std::move(constants), {{std::move(code), 8}});
  };
  // A failing task does not fail the run: what shows as "! message" in a direct call is here a
  // value, "= Error(...)", that the program returns. An answer is wrapped in Ok in the same way.
  const struct {
    const char* task;
    std::vector<Constant> args;
    const char* result;
    bool vector = false;
  } cases[] = {
      {"fs.read", {KS("notes.txt")}, "= Ok(\"hello\")"},
      {"fs.read", {KS("../x")}, "= Error(\"file path must be a relative name\")"},
      {"store.get", {KS("k")}, "= Ok(\"\\\"v\\\"\")"},
      {"project.read", {KS("main.tvn")}, "= Ok(\"main\")"},
      {"proc.run", {KS("true")},
       "= Ok({:arguments [] :exit-code 0 :program \"true\" :stderr \"\" :stdout \"\"})", true},
      {"agent.identity", {},
       "= Error(\"LLM identity is unavailable; set TAVRINE_LLM_IDENTITY_JSON or both TAVRINE_LLM_PROVIDER and "
       "TAVRINE_LLM_MODEL\")"},
      {"db.transaction", {}, "= Ok([])", true},
      {"db.execute", {KS("delete from t")}, "= Error(\"database is unavailable; set TAVRINE_DATABASE_URL\")", true},
      {"clock.sleep", {K(1)}, "= Ok(1)"},
      {"font.list", {}, "= Error(\"native VM task font.list is unavailable\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(module(c.task, c.args, c.vector), {}, false, &host).text, c.result) << c.task;
  Outcome argv = run(module("argv.read", {}), {}, false, &host);
  EXPECT_EQ(argv.text, "= Ok([\"arg\"])");
}

}  // namespace
}  // namespace tavrine::host::testing
