/*
 * Checks how the host-task builtins answer a call: refused for a missing capability, refused for
 * bad arguments, or answered with a task value that records the call. The first two tests build
 * tables of cases and hand them to expectBuiltins, one with a bare session and one with the
 * portable capabilities granted. The last test calls builtin directly and looks inside the
 * TaskValue it gets back. Between them the last two tests hold the size and range limits from both
 * sides: just over is refused, exactly at is accepted.
 */
#include <gtest/gtest.h>

#include "check/eval/builtin_case.h"
#include "check/eval/value_fixtures.h"
#include "runtimecontract/host_tasks.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

using namespace testvalues;

// Gets calls past the capability gate. Without these entries a row meant for an argument check
// would end in the capability message instead.
Session withEveryCapability() {
  Session s;
  for (std::string_view c : runtimecontract::portableCapabilities()) s.app.capabilities.insert(std::string(c));
  return s;
}

// Builds a Vector whose size in bytes is count times bytesEach, for reaching one proc.run limit at
// a time: strings(257, 1) is only 257 bytes but one argument too many, while strings(256, 256)
// keeps to the allowed count and holds 65536 bytes, which the program name "ls" takes to 65538.
Value strings(size_t count, size_t bytesEach) {
  std::vector<Value> items(count, S(std::string(bytesEach, 'x')));
  return value::makeList(std::move(items));
}

// The gate of every host task comes before its argument checks: without the
// capability even a malformed call names the capability.
TEST(HostTaskBuiltins, TheCapabilityGateComesFirst) {
  Session s;  // no application, so no capability
  std::vector<BuiltinCase> cases;
  // The rows come from the contract's own table, so a task added there is covered without an edit
  // here. Five Ints fit none of the signatures that ArgumentChecks lists, so checking arguments
  // before the gate would show up as a different message.
  for (const runtimecontract::HostTask& task : runtimecontract::hostTasks())
    cases.push_back({std::string(task.name), {I(1), I(2), I(3), I(4), I(5)},
                     "!" + std::string(task.name) + " requires the " + std::string(task.capability) + " capability"});
  expectBuiltins(s, cases);
}

TEST(HostTaskBuiltins, ArgumentChecks) {
  Session s = withEveryCapability();
  // The numeric rows sit one step outside their limits: -1 and 86400001 for the sleep, 4194305
  // bytes for the agent request. An empty program or request String has the right type and still
  // fails, with a message that asks for a nonempty one.
  expectBuiltins(s, {
      {"fs.list", {I(1)}, "!fs.list expects no values"},
      {"fs.read", {}, "!fs.read expects one path String"},
      {"fs.write", {S("p")}, "!fs.write expects a path and content String"},
      {"fs.delete", {I(1)}, "!fs.delete expects one path String"},
      {"http.get", {I(1)}, "!http.get expects one URL String"},
      {"http.request", {S("GET"), S("u"), S("")}, "!http.request expects method, URL, body, and content-type Strings"},
      {"http.request", {S("GET"), S("u"), S(""), I(1)},
       "!http.request expects method, URL, body, and content-type Strings"},
      {"proc.run", {S("ls")}, "!proc.run expects a program String and argument Vector"},
      {"proc.run", {S(""), V({})}, "!proc.run expects a nonempty program String"},
      {"proc.run", {I(1), V({})}, "!proc.run expects a nonempty program String"},
      {"proc.run", {S("ls"), S("-l")}, "!proc.run expects arguments as a Vector of String"},
      {"proc.run", {S("ls"), strings(257, 1)}, "!proc.run accepts at most 256 arguments"},
      {"proc.run", {S("ls"), V({S("a"), I(1)})}, "!proc.run expects arguments as a Vector of String"},
      {"proc.run", {S("ls"), strings(256, 256)}, "!proc.run program and arguments exceed 65536 bytes"},
      {"db.query", {S("select"), S("x")}, "!db.query expects a SQL String and parameter Vector"},
      {"db.execute-prepared", {I(1), V({})}, "!db.execute-prepared expects a SQL String and parameter Vector"},
      {"db.migrate", {S("x")}, "!db.migrate expects one migration Vector"},
      {"db.transaction", {}, "!db.transaction expects one statement Vector"},
      {"store.get", {}, "!store.get expects one key String"},
      {"store.delete", {I(1)}, "!store.delete expects one key String"},
      {"store.set", {S("k")}, "!store.set expects a key and encoded String"},
      {"store.keys", {S("k")}, "!store.keys expects no values"},
      {"argv.read", {S("x")}, "!argv.read expects no values"},
      {"clock.now", {I(1)}, "!clock.now expects no values"},
      {"clock.sleep", {F(1.5)}, "!clock.sleep expects one millisecond Int"},
      {"clock.sleep", {I(-1)}, "!clock.sleep duration must be between 0 and 86400000 milliseconds"},
      {"clock.sleep", {I(86400001)}, "!clock.sleep duration must be between 0 and 86400000 milliseconds"},
      {"font.list", {I(1)}, "!font.list expects no values"},
      {"font.restore", {I(1)}, "!font.restore expects no values"},
      {"font.remove", {I(1)}, "!font.remove expects no values"},
      {"font.select", {}, "!font.select expects one font name String"},
      {"font.remove-named", {I(1)}, "!font.remove-named expects one font name String"},
      {"font.load", {S("a")}, "!font.load expects a name and base64 data String"},
      {"project.paths", {I(1)}, "!project.paths expects no values"},
      {"project.read", {}, "!project.read expects one path String"},
      {"project.run", {I(1)}, "!project.run expects one path String"},
      {"project.write", {S("p")}, "!project.write expects a path and content String"},
      {"project.create", {S("p"), I(1)}, "!project.create expects a path and content String"},
      {"agent.complete", {}, "!agent.complete expects one encoded request String"},
      {"agent.complete", {S("")}, "!agent.complete expects one nonempty encoded request String"},
      {"agent.complete", {S(std::string(4194305, 'x'))}, "!agent.complete request exceeds 4194304 bytes"},
      {"agent.identity", {I(1)}, "!agent.identity expects no values"},
  });
}

TEST(HostTaskBuiltins, APassingCallMakesATaskAndPerformsNothing) {
  Session s = withEveryCapability();
  // The limits are inclusive. In the longest proc.run row the arguments take 256 * 255 = 65280
  // bytes and the program the other 256, which makes exactly 65536. The db.query row shows that
  // the SQL text is not examined when the task is made.
  std::vector<std::pair<std::string, std::vector<Value>>> passing = {
      {"fs.read", {S("notes.txt")}},
      {"clock.sleep", {I(0)}},
      {"clock.sleep", {I(86400000)}},
      {"proc.run", {S("ls"), strings(256, 1)}},
      {"proc.run", {S(std::string(65536 - 256 * 255, 'p')), strings(256, 255)}},
      {"agent.complete", {S(std::string(4194304, 'x'))}},
      {"db.query", {S("not sql"), V({I(1)})}},
  };
  for (const auto& [name, args] : passing) {
    BuiltinOutcome r = builtin(s, name, args, Span{}, nullptr);
    ASSERT_FALSE(r.diagnostic) << name << ": " << r.diagnostic->message;
    const auto* task = dynamic_cast<const TaskValue*>(r.value.object());
    ASSERT_NE(task, nullptr) << name;
    EXPECT_EQ(task->kind, name);
    EXPECT_TRUE(task->name.empty());
    // Must stay fatal and ahead of the loop, which indexes both vectors by the size of args.
    ASSERT_EQ(task->args.size(), args.size());
    for (size_t i = 0; i < args.size(); ++i) EXPECT_TRUE(task->args[i].identical(args[i])) << name;
  }
}

}  // namespace
}  // namespace tavrine::check
