/*
 * Sends host tasks through a capability gate that stands in front of a recording host, and checks
 * both ends: the outcome the caller sees and the calls that reached the host. A task that passes
 * is forwarded with its arguments, and store and font tasks also get the application's name in
 * front; the host then answers 42 unless told otherwise. A refused task must leave the host's list
 * of calls as it was. The last test makes the gate from an application record rather than from a
 * plain list of capabilities.
 */
#include <gtest/gtest.h>

#include "appvm/capability_gate.h"
#include "app_fixture.h"

namespace tavrine::appvm::testing {
namespace {

// Puts both kinds of result into one string, so a table row can expect a value ("= 42") or an
// error ("! ...") in the same field.
std::string outcome(const Result<Value>& r) { return r ? "= " + value::Display(*r) : "! " + r.error().message; }

struct GateCase {
  std::vector<std::string> capabilities;
  std::string task;
  std::vector<Value> args;
  std::string reached;  // what the recording host received; empty: nothing
  std::string result;
};

TEST(CapabilityGate, GatesEveryFamilyByItsCapability) {
  Value k = value::makeString("k"), v = value::makeString("v");
  const std::vector<GateCase> cases = {
      {{"http"}, "http.get", {value::makeString("http://x")}, "http.get(\"http://x\")", "= 42"},
      {{"files"}, "fs.read", {value::makeString("a.txt")}, "fs.read(\"a.txt\")", "= 42"},
      {{"workspace"}, "project.read", {value::makeString("m.tvn")}, "project.read(\"m.tvn\")", "= 42"},
      {{"storage"}, "store.set", {k, v}, "store.set(\"notes\", \"k\", \"v\")", "= 42"},
      {{"storage"}, "store.keys", {}, "store.keys(\"notes\")", "= 42"},
      {{"fonts"}, "font.list", {}, "font.list(\"notes\")", "= 42"},
      {{"database"}, "db.query", {k, v}, "db.query(\"k\", \"v\")", "= 42"},
      {{"time"}, "clock.now", {}, "clock.now()", "= 42"},
      {{"process"}, "proc.run", {k, v}, "proc.run(\"k\", \"v\")", "= 42"},
      {{"cli"}, "argv.read", {}, "argv.read()", "= 42"},
      {{"llm"}, "agent.identity", {}, "agent.identity()", "= 42"},
      // The family prefix, not the capability's name, selects the capability.
      {{"project"}, "project.read", {k}, "", "! application does not declare capability workspace"},
      {{"argv"}, "argv.read", {}, "", "! application does not declare capability cli"},
      {{"files", "http"}, "store.get", {k}, "", "! application does not declare capability storage"},
      // No family: refused, never passed on untested.
      {{"cli", "files", "http"}, "net.get", {k}, "", "! host task \"net.get\" is not portable"},
      {{"files"}, "fsread", {}, "", "! host task \"fsread\" is not portable"},
      {{"files"}, "", {}, "", "! host task \"\" is not portable"},
      {{"files"}, "FS.read", {}, "", "! host task \"FS.read\" is not portable"},
  };
  for (const GateCase& c : cases) {
    // A new host for each row, so `calls` holds at most the call of this row.
    RecordingHost next;
    capabilityHost gate(c.capabilities, &next, "notes");
    EXPECT_EQ(outcome(gate.RunTask(c.task, c.args)), c.result) << c.task;
    // An empty `reached` has to become an empty list; a list with one empty string would demand a
    // call.
    EXPECT_EQ(next.calls, c.reached.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.reached})
        << c.task;
  }
}

TEST(CapabilityGate, AnApplicationWithoutCapabilitiesIsRefusedEachFamily) {
  const std::vector<std::pair<std::string, std::string>> families = {
      {"http.get", "http"},   {"fs.list", "files"},   {"project.paths", "workspace"}, {"store.keys", "storage"},
      {"font.list", "fonts"}, {"db.query", "database"}, {"clock.now", "time"},        {"proc.run", "process"},
      {"argv.read", "cli"},   {"agent.complete", "llm"}};
  // All ten tasks share this host, so the single check after the loop covers each of them.
  RecordingHost next;
  capabilityHost gate({}, &next, "app");
  for (const auto& [task, capability] : families)
    EXPECT_EQ(outcome(gate.RunTask(task, {})), "! application does not declare capability " + capability);
  EXPECT_TRUE(next.calls.empty());
}

TEST(CapabilityGate, WithoutANextHostAndWithItsErrors) {
  capabilityHost alone({"time"}, nullptr, "app");
  EXPECT_EQ(outcome(alone.RunTask("clock.now", {})), "! capability host is unavailable");
  // A refusal comes before the missing host.
  EXPECT_EQ(outcome(alone.RunTask("http.get", {})), "! application does not declare capability http");

  RecordingHost next;
  // The host records the call even though it refuses it, so the gate must both forward the task
  // and return this message unchanged.
  next.refuse = "font tasks are unavailable in this host";
  capabilityHost gate({"fonts"}, &next, "app");
  EXPECT_EQ(outcome(gate.RunTask("font.select", {value::makeString("Mono")})),
            "! font tasks are unavailable in this host");
  EXPECT_EQ(next.calls, std::vector<std::string>{"font.select(\"app\", \"Mono\")"});
}

TEST(CapabilityGate, IsMadeFromTheApplicationRecord) {
  bytecode::Application app{"shop", "cli", 0, 0, 0, std::nullopt, 1u, {"storage"}};
  RecordingHost next;
  // The record's first field, "shop", becomes the name put before the key, and its list
  // {"storage"} decides what passes.
  auto gate = newCapabilityHost(app, &next);
  EXPECT_EQ(outcome(gate->RunTask("store.get", {value::makeString("cart")})), "= 42");
  EXPECT_EQ(next.calls, std::vector<std::string>{"store.get(\"shop\", \"cart\")"});
  EXPECT_EQ(outcome(gate->RunTask("fs.list", {})), "! application does not declare capability files");
}

}  // namespace
}  // namespace tavrine::appvm::testing
