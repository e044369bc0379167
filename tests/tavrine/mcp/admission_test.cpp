// Tool-call admission: ids, the eight slots, duplicates, cancellation and
// the deadline. The test holds the workspace lock alone to keep calls
// running: every reading tool waits for it.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "tavrine/mcp/harness.h"
#include "tavrine/mcp/journal.h"
#include "tavrine/mcp/project_files.h"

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
      // Without any id the call is a notification, never answered (the
      // loop's own test): only a null id is refused.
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
  // The call sent as 7.0 is cancelled by 7, and answered as 7.0.
  for (const std::string& id : {std::string("5"), std::string("7.0"), std::string(R"("A")")}) {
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

namespace tavrine::mcp {
namespace {

// An edit or undo that committed is reported as done even when its
// deadline passed while it ran; a result too large for the limit loses its
// diffs, never the report of the commit.
TEST(MCPAdmissionEdits, CommittedEditsAreReportedPastTheDeadlineAndTheLimit) {
  testing::ScratchProject project;
  project.write("main.tvn", "1\n");
  project.write("lib.tvn", std::string(400, 'a') + "\n");
  Config config = project.config();
  config.maxOutputBytes = 700;
  testing::RunningServer s(config);
  // Each commit outlasts the call's deadline between its renames.
  s.server().callDeadline = std::chrono::milliseconds(300);
  commitReplaceHook = [](size_t) { std::this_thread::sleep_for(std::chrono::milliseconds(400)); };
  s.initialize();
  s.send(R"({"jsonrpc":"2.0","id":"sub","method":"resources/subscribe","params":{"uri":"tavrine://workspace/lib.tvn"}})");
  ASSERT_FALSE(s.awaitID(R"("sub")").empty());
  const std::string revision = loadWorkspace(project.config())->revision;
  s.send(call("1", "tavrine_apply_edits",
              R"({"revision":")" + revision +
                  R"(","edits":[{"path":"lib.tvn","start":0,"end":400,"expected":")" + std::string(400, 'a') +
                  R"(","replacement":")" + std::string(400, 'b') + R"("}]})"));
  Json applied = testing::parsed(s.awaitID("1"));
  EXPECT_FALSE(testing::at(applied, "result.isError").asBool()) << *encodeCompact(applied);
  EXPECT_TRUE(testing::at(applied, "result.structuredContent.diffsOmitted").asBool());
  EXPECT_EQ(project.read("lib.tvn"), std::string(400, 'b') + "\n");
  EXPECT_FALSE(s.awaitLine([](const std::string& l) {
                  return l.find("notifications/resources/updated") != std::string::npos &&
                         l.find("tavrine://workspace/lib.tvn") != std::string::npos;
                }).empty());
  const std::string after = textAt(applied, "result.structuredContent.revision");
  s.send(call("2", "tavrine_undo_edit", R"({"revision":")" + after + R"("})"));
  Json undone = testing::parsed(s.awaitID("2"));
  s.finish();  // no call thread reads the hook any more
  commitReplaceHook = nullptr;
  EXPECT_FALSE(testing::at(undone, "result.isError").asBool()) << *encodeCompact(undone);
  EXPECT_EQ(project.read("lib.tvn"), std::string(400, 'a') + "\n");
}

// Captured output too large for the limit is cut until the result fits.
TEST(MCPAdmissionEdits, RunOutputIsCutUntilTheResultFits) {
  testing::ScratchProject project;
  project.write("main.tvn", "use \"std/cli.tvn\"\nuse \"std/strings.tvn\"\n\napp tool\n  cli\n    main main\n\n"
                            "def main [args: Vector[String]]\n"
                            "  cli.response (strings.repeat \"x\" 2000) (strings.repeat \"<\" 2000) 0\n");
  Config config = project.config();
  config.allowRun = true;
  config.maxOutputBytes = 1000;
  testing::RunningServer s(config);
  s.initialize();
  s.send(call("1", "tavrine_run", R"({"entry":"main.tvn"})"));
  Json ran = testing::parsed(s.awaitID("1"));
  EXPECT_FALSE(testing::at(ran, "result.isError").asBool()) << *encodeCompact(ran);
  EXPECT_TRUE(testing::at(ran, "result.structuredContent.truncated").asBool());
  EXPECT_LE(encodeCompact(testing::at(ran, "result.structuredContent"))->size(), 1000u);
}

}  // namespace
}  // namespace tavrine::mcp

namespace tavrine::mcp {
namespace {

// A failure that escapes a tool ends that call with "internal MCP tool
// failure", its own text neither sent nor logged, and the server serves on.
TEST(MCPAdmissionGuard, EscapedFailuresAnswerAndTheServerGoesOn) {
  testing::ScratchProject project;
  project.write("main.tvn", "1\n");
  testing::RunningServer s(project.config());
  commitReplaceHook = [](size_t) { throw std::runtime_error("secret detail"); };
  s.initialize();
  const std::string revision = loadWorkspace(project.config())->revision;
  s.send(call("1", "tavrine_apply_edits",
              R"({"revision":")" + revision + R"(","creates":[{"path":"n.tvn","content":"2\n"}]})"));
  Json answer = testing::parsed(s.awaitID("1"));
  EXPECT_EQ(textAt(answer, "result.structuredContent.error"), "internal MCP tool failure");
  s.send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  EXPECT_EQ(s.awaitID("2"), R"({"id":2,"jsonrpc":"2.0","result":{}})");
  s.finish();
  commitReplaceHook = nullptr;
  EXPECT_EQ(s.logLines(), std::vector<std::string>{"tavrine-mcp [error] tool call panicked: tavrine_apply_edits"});
  // What the interrupted commit left is put back by the next start.
  EXPECT_TRUE(recoverInterruptedEdit(project.config()));
  EXPECT_FALSE(project.exists("n.tvn"));
}

}  // namespace
}  // namespace tavrine::mcp

namespace tavrine::mcp {
namespace {

// The failure's log line is redacted like the failure itself.
TEST(MCPAdmissionGuard, FailureLogLinesAreRedacted) {
  testing::ScratchProject project;
  project.write("tavrine.json", R"({"name":"acme/x","version":"0.1.0","entry":"main.tvn"})");
  project.write("main.tvn", "1\n");
  testing::RunningServer s(project.config());
  s.initialize();
  s.send(call("1"));
  const std::string text = textAt(testing::parsed(s.awaitID("1")), "result.structuredContent.error");
  s.finish();
  EXPECT_NE(text.find("./tavrine.lock"), std::string::npos) << text;
  EXPECT_EQ(text.find(project.root()), std::string::npos) << text;
  ASSERT_EQ(s.logLines().size(), 1u);
  EXPECT_EQ(s.logLines()[0], "tavrine-mcp [error] tool call failed: tavrine_project: " + text);
}

}  // namespace
}  // namespace tavrine::mcp
