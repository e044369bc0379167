// Tool-call admission: ids, the eight slots, duplicates, cancellation and
// the deadline. The test holds the workspace lock alone to keep calls
// running: every reading tool waits for it.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "tavrine/mcp/harness.h"

namespace tavrine::mcp {
namespace {

using testing::parsed;
using testing::RunningServer;
using testing::ScratchProject;
using testing::textAt;

std::string call(const std::string& id, const std::string& name = "tavrine_project",
                 const std::string& arguments = "{}") {
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"tools/call","params":{"name":")" + name +
         R"(","arguments":)" + arguments + "}}";
}

TEST(MCPAdmission, EightRunTheNinthIsRefusedAndSlotsComeBack) {
  ScratchProject project;
  project.write("main.tvn", "1\n");
  RunningServer s(project.config());
  s.initialize();
  std::unique_lock hold(s.server().workspaceMu);
  for (int i = 1; i <= 7; ++i) s.send(call(std::to_string(i)));
  s.send(call("1"));  // the first is still running
  EXPECT_EQ(textAt(parsed(s.awaitID("1")), "error.message"), "request id is already active");
  s.send(call("8"));
  s.send(call("9"));
  EXPECT_EQ(s.awaitID("9"),
            R"({"error":{"code":-32000,"data":{"limit":8},"message":"MCP server has too many active tool requests"},"id":9,"jsonrpc":"2.0"})");
  hold.unlock();
  for (int i = 1; i <= 8; ++i) {
    Json answer = parsed(s.awaitLine([&](const std::string& l) {
      return l.find("\"id\":" + std::to_string(i) + ",\"jsonrpc\":\"2.0\",\"result\"") != std::string::npos;
    }));
    EXPECT_TRUE(testing::at(answer, "result.structuredContent.ok").isBool()) << i;
  }
  s.send(call("10"));  // slots are free again
  EXPECT_FALSE(testing::at(parsed(s.awaitID("10")), "result.isError").asBool());
}

TEST(MCPAdmission, IdsParametersAndArguments) {
  ScratchProject project;
  RunningServer s(project.config());
  s.initialize();
  struct Case {
    std::string line;
    std::string id;
    std::string message;
    std::string data;  // the compact data, or "" for none
  };
  const std::vector<Case> cases = {
      {R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"tavrine_project"}})", "null",
       "tools/call requires an id", ""},
      {R"({"jsonrpc":"2.0","id":null,"method":"tools/call","params":{"name":"tavrine_project"}})", "null",
       "tools/call requires an id", ""},
      {call("1", ""), "1", "invalid tools/call parameters", ""},
      {R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"x","extra":1}})", "2",
       "invalid tools/call parameters", R"({"message":"json: unknown field \"extra\""})"},
      {call("3", "tavrine_run"), "3", "invalid tools/call parameters",
       R"({"message":"tool \"tavrine_run\" is not available"})"},
      {call("4", "tavrine_docs_search", R"({"query":"x","limit":21})"), "4", "invalid tools/call parameters",
       R"({"message":"$arguments.limit is above its maximum"})"},
  };
  for (const Case& c : cases) {
    s.send(c.line);
    Json answer = parsed(s.awaitID(c.id));
    EXPECT_EQ(textAt(answer, "error.message"), c.message) << c.line;
    const Json data = testing::at(answer, "error.data");
    EXPECT_EQ(data.isNil() ? std::string() : *encodeCompact(data), c.data) << c.line;
  }
}

TEST(MCPAdmission, CancellationFindsTheCallByItsValue) {
  ScratchProject project;
  RunningServer s(project.config());
  s.initialize();
  std::unique_lock hold(s.server().workspaceMu);
  s.send(call("5"));
  s.send(call("7.0"));
  s.send(call(R"("\u0041")"));
  s.send(call("6"));
  // Unknown ids change nothing and get no answer.
  s.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":99}})");
  s.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":5}})");
  s.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":7}})");
  s.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"A"}})");
  s.send(R"({"jsonrpc":"2.0","id":"sync","method":"ping"})");  // the cancellations have been read
  ASSERT_FALSE(s.awaitID(R"("sync")").empty());
  hold.unlock();
  for (const std::string& id : {std::string("5"), std::string("7"), std::string(R"("A")")}) {
    Json answer = parsed(s.awaitID(id));
    EXPECT_TRUE(testing::at(answer, "result.isError").asBool()) << id;
    EXPECT_EQ(textAt(answer, "result.structuredContent.error"), "MCP request cancelled") << id;
  }
  EXPECT_FALSE(testing::at(parsed(s.awaitID("6")), "result.isError").asBool());
}

TEST(MCPAdmission, TheDeadlineEndsACallWithAnAnswer) {
  ScratchProject project;
  RunningServer s(project.config());
  s.server().callDeadline = std::chrono::milliseconds(20);
  s.initialize();
  std::unique_lock hold(s.server().workspaceMu);
  s.send(call("1"));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  hold.unlock();
  EXPECT_EQ(textAt(parsed(s.awaitID("1")), "result.structuredContent.error"), "MCP request cancelled");
}

TEST(MCPAdmission, ExitWaitsForRunningCalls) {
  ScratchProject project;
  RunningServer s(project.config());
  s.initialize();
  std::atomic<bool> held{false};
  std::thread release([&] {
    std::unique_lock hold(s.server().workspaceMu);
    held = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });
  while (!held) std::this_thread::yield();
  s.send(call("1"));
  s.send(R"({"jsonrpc":"2.0","method":"notifications/exit"})");
  EXPECT_TRUE(s.finish());
  release.join();
  EXPECT_FALSE(s.awaitID("1", std::chrono::milliseconds(0)).empty());
}

}  // namespace
}  // namespace tavrine::mcp
