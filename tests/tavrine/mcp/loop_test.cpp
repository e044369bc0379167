// The reading thread: envelopes, ids, the protocol's errors, negotiation,
// pagination, shutdown and the end of the loop.
#include <gtest/gtest.h>

#include "tavrine/mcp/harness.h"
#include "tavrine/mcp/wire.h"

namespace tavrine::mcp {
namespace {

using testing::parsed;
using testing::RunningServer;
using testing::ScratchProject;
using testing::textAt;

// The lines go out in one batch and the complete output is compared as one ordered vector, so an
// answer to a line that should get none shows up as an extra element and fails the test just as a
// missing one does.
TEST(MCPLoop, MalformedAndUnknownMessages) {
  ScratchProject project;
  // Declared after the project so that it is destroyed first: its destructor joins the loop before
  // the scratch directory is removed.
  RunningServer s(project.config());
  struct Case {
    std::string line;
    std::string answer;  // the whole line; empty: no answer at all
  };
  // No initialize is sent in this test, which is why tools/list with id 3 gets -32002 while ping
  // is still answered. The answers are compared as text, so member order counts: error, id,
  // jsonrpc, result. Text that fails as an envelope loses its id (jsonrpc given as the number 2 is
  // answered with id null), whereas the wrong version string "1.0" keeps id "x".
  const std::vector<Case> cases = {
      {"not json", R"({"error":{"code":-32700,"message":"invalid JSON"},"id":null,"jsonrpc":"2.0"})"},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
       R"({"error":{"code":-32700,"message":"invalid JSON"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":2,"id":1,"method":"ping"})",
       R"({"error":{"code":-32700,"message":"invalid JSON"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"} {})",
       R"({"error":{"code":-32700,"message":"invalid JSON"},"id":null,"jsonrpc":"2.0"})"},
      {"null", R"({"error":{"code":-32600,"message":"jsonrpc must be 2.0"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"1.0","id":"x","method":"ping"})",
       R"({"error":{"code":-32600,"message":"jsonrpc must be 2.0"},"id":"x","jsonrpc":"2.0"})"},
      {"   ", ""},
      {R"({"jsonrpc":"2.0","id":2,"method":"frobnicate"})",
       R"({"error":{"code":-32601,"data":{"method":"frobnicate"},"message":"method not found"},"id":2,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","method":"frobnicate"})", ""},
      {R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})",
       R"({"error":{"code":-32002,"message":"server is not initialized"},"id":3,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":4,"method":"ping"})", R"({"id":4,"jsonrpc":"2.0","result":{}})"},
      // Numeric ids are answered as they were sent (see MCPLoop.IdsAreAnsweredAsSent); texts are
      // written with this writer's escapes.
      {R"({"jsonrpc":"2.0","id":7.0,"method":"ping"})", R"({"id":7.0,"jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","id":9007199254740993,"method":"ping"})",
       R"({"id":9007199254740993,"jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","id":"a<b","method":"ping"})", R"({"id":"a\u003cb","jsonrpc":"2.0","result":{}})"},
      {R"({"JSONRPC":"2.0","ID":5,"METHOD":"ping"})", R"({"id":5,"jsonrpc":"2.0","result":{}})"},
      // A notification is never answered, whatever its method.
      {R"({"jsonrpc":"2.0","method":"ping"})", ""},
      {R"({"jsonrpc":"2.0","method":"tools/list"})", ""},
      {R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"tavrine_project"}})", ""},
      // Numbers beyond the ranges anywhere: the message is still answered
      // under its id, refused where a Float is out of range.
      {R"({"jsonrpc":"2.0","id":6,"method":"ping","params":{"x":1e999}})",
       R"({"error":{"code":-32602,"data":{"message":"a number is out of range"},"message":"invalid parameters"},"id":6,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":8,"method":"ping","extra":99999999999999999999})",
       R"({"id":8,"jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","id":9223372036854776000,"method":"ping"})",
       R"({"id":9223372036854776000,"jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1e999}})", ""},
  };
  for (const Case& c : cases) s.send(c.line);
  // A last ping marks the end of the batch: once its answer is seen, the loop has read past every
  // case, including those that produce no output to wait for.
  s.send(R"({"jsonrpc":"2.0","id":"end","method":"ping"})");
  ASSERT_FALSE(s.awaitID(R"("end")").empty());
  // Joins the reader threads, so the lines compared below are complete.
  s.finish();
  std::vector<std::string> expected;
  for (const Case& c : cases)
    if (!c.answer.empty()) expected.push_back(c.answer);
  expected.push_back(R"({"id":"end","jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(s.lines(), expected);
}

// Every form of numeric id comes back as the same text, in an answer and
// in an error; no Int or Float holds all of them.
TEST(MCPLoop, IdsAreAnsweredAsSent) {
  ScratchProject project;
  RunningServer s(project.config());
  // The first two lie one past either end of the signed 64-bit range, and 9007199254740993 is 2^53
  // + 1, which a double would round to 9007199254740992. Others, such as 7.0, 1E+2, 2.50 and -0,
  // have ordinary values but would lose their spelling if they were parsed and printed again.
  const std::vector<std::string> ids = {
      "9223372036854775808",  "-9223372036854775809", "12345678901234567890123", "1.5", "-3", "1e3", "1E+2",
      "7.0",                  "-0",                   "0",                       "2.50", "-1.25e-7", "9007199254740993"};
  std::vector<std::string> expected;
  // Both requests of a pair carry the same id, so waiting by id could not tell their answers
  // apart. The test relies on output order instead: result then error for each id, 26 lines for
  // the 13 ids, then the closing ping.
  for (const std::string& id : ids) {
    s.send(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})");
    s.send(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"frobnicate"})");
    expected.push_back(R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{}})");
    expected.push_back(R"({"error":{"code":-32601,"data":{"method":"frobnicate"},"message":"method not found"},"id":)" +
                       id + R"(,"jsonrpc":"2.0"})");
  }
  s.send(R"({"jsonrpc":"2.0","id":"end","method":"ping"})");
  ASSERT_FALSE(s.awaitID(R"("end")").empty());
  s.finish();
  expected.push_back(R"({"id":"end","jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(s.lines(), expected);
}

TEST(MCPLoop, InitializeNegotiatesTheNewestCommonVersion) {
  struct Case {
    std::string params;
    std::string version;  // empty: refused
  };
  // The version may be offered singly or as a list. From 2025-03-26 and 2025-11-25 the later one
  // must be chosen, though it is not listed first.
  const std::vector<Case> cases = {
      {R"({"protocolVersion":"2024-11-05"})", "2024-11-05"},
      {R"({"protocolVersions":["2025-03-26","2025-11-25"]})", "2025-11-25"},
      {R"({"protocolVersion":"1999-01-01"})", ""},
  };
  // Each case needs a server of its own, because a successful initialize cannot be repeated on the
  // same one.
  for (const Case& c : cases) {
    ScratchProject project;
    RunningServer s(project.config());
    s.send(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":)" + c.params + "}");
    // If no answer comes in time, awaitID returns an empty string, which parses to nil, and the
    // text lookups below then fail as ordinary expectations.
    Json answer = parsed(s.awaitID("1"));
    if (c.version.empty()) {
      EXPECT_EQ(textAt(answer, "error.message"), "unsupported MCP protocol version");
      auto encoded = encodeCompact(testing::at(answer, "error.data"));
      EXPECT_EQ(*encoded, R"({"supported":["2025-11-25","2025-06-18","2025-03-26","2024-11-05"]})");
      continue;
    }
    EXPECT_EQ(textAt(answer, "result.protocolVersion"), c.version);
    EXPECT_EQ(textAt(answer, "result.serverInfo.version"), "0.1.3");
    // Repeating the very parameters that were just accepted shows that the refusal comes from the
    // server's state, not from the request.
    s.send(R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":)" + c.params + "}");
    EXPECT_EQ(textAt(parsed(s.awaitID("2")), "error.message"), "server is already initialized");
  }
  ScratchProject project;
  RunningServer s(project.config());
  // Leaving out params altogether is reported differently from naming an unsupported version.
  s.send(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})");
  EXPECT_EQ(textAt(parsed(s.awaitID("1")), "error.message"), "invalid initialize parameters");
}

TEST(MCPLoop, ToolsListPagesAndItsParameters) {
  ScratchProject project;
  RunningServer s(project.config());
  s.initialize();
  struct Case {
    std::string params;
    std::string error;  // empty: success
    size_t tools = 0;
  };
  // The cursor is an offset into the nine tools. "9" equals the count and gives a valid empty
  // page, while "10" lies past the end and is refused. An empty cursor means the start, and _meta
  // is accepted where the unknown member page is not.
  const std::vector<Case> cases = {
      {"null", "", 9},
      {R"({"cursor":"","_meta":{"x":1}})", "", 9},
      {R"({"cursor":"9"})", "", 0},
      {R"({"cursor":"10"})", "invalid pagination cursor"},
      {R"({"cursor":"-1"})", "invalid pagination cursor"},
      {R"({"cursor":"abc"})", "invalid pagination cursor"},
      {R"({"page":1})", "invalid tools/list parameters"},
  };
  // Incremented before use, so the requests carry ids 11 to 17.
  int id = 10;
  for (const Case& c : cases) {
    s.send(R"({"jsonrpc":"2.0","id":)" + std::to_string(++id) + R"(,"method":"tools/list","params":)" + c.params + "}");
    Json answer = parsed(s.awaitID(std::to_string(id)));
    if (!c.error.empty()) {
      EXPECT_EQ(textAt(answer, "error.message"), c.error) << c.params;
      continue;
    }
    const value::List* tools = value::asList(testing::at(answer, "result.tools"));
    ASSERT_NE(tools, nullptr) << c.params;
    EXPECT_EQ(tools->items.size(), c.tools) << c.params;
    // On the last page the member must be absent, not present with an empty string.
    EXPECT_EQ(member(*member(answer, "result"), "nextCursor"), nullptr);
  }
}

TEST(MCPLoop, PaginationCursors) {
  std::vector<Json> items;
  // With 105 items and pages of 50, the first page holds 0 to 49 and points to "50"; the page at
  // "100" holds the remaining five and has an empty next cursor.
  for (int i = 0; i < 105; ++i) items.push_back(jsonInt(i));
  auto first = paginateMCP(items, "");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->items.size(), 50u);
  EXPECT_EQ(first->nextCursor, "50");
  auto last = paginateMCP(items, "100");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->items.size(), 5u);
  EXPECT_EQ(last->nextCursor, "");
  // A leading plus sign is accepted, and an offset equal to the item count is still valid; 106 is
  // the first one refused.
  EXPECT_TRUE(paginateMCP(items, "+105"));
  EXPECT_FALSE(paginateMCP(items, "106"));
  EXPECT_FALSE(paginateMCP(items, "1.5"));
}

TEST(MCPLoop, ShutdownGatesCallsAndExitEndsTheLoop) {
  ScratchProject project;
  RunningServer s(project.config());
  s.initialize();
  s.send(R"({"jsonrpc":"2.0","id":1,"method":"shutdown"})");
  EXPECT_EQ(s.awaitID("1"), R"({"id":1,"jsonrpc":"2.0","result":null})");
  // After shutdown, calls are refused as if the server were not initialized, yet the initialize
  // that follows is refused as a repeat, so a session cannot be reopened.
  s.send(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"tavrine_project"}})");
  EXPECT_EQ(textAt(parsed(s.awaitID("2")), "error.message"), "server is not initialized");
  s.send(R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
  EXPECT_EQ(textAt(parsed(s.awaitID("3")), "error.message"), "server is already initialized");
  s.send(R"({"jsonrpc":"2.0","method":"notifications/exit"})");
  // The pipe's read end stays open until finish closes it, so this write still succeeds although
  // the loop may already have ended.
  s.send(R"({"jsonrpc":"2.0","id":4,"method":"ping"})");  // after the exit: never read
  EXPECT_TRUE(s.finish());
  // A zero wait is enough, since finish has already collected all output and the match is tested
  // once before any waiting.
  EXPECT_EQ(s.awaitID("4", std::chrono::milliseconds(0)), "");
}

TEST(MCPLoop, LinesUpToTheBoundAreRead) {
  ScratchProject project;
  // A line of 4,194,303 bytes before its line feed is read (and answered:
  // it is no JSON); one byte more ends the loop with the bound's message.
  {
    RunningServer s(project.config());
    // send appends the line feed, so this makes 4,194,304 bytes in all, and the case below one
    // more.
    s.send(std::string(kMaxLineBytes - 1, 'x'));
    // The line yields no id, so its answer is found under a null one.
    EXPECT_EQ(textAt(parsed(s.awaitID("null")), "error.message"), "invalid JSON");
    EXPECT_TRUE(s.finish());
  }
  {
    RunningServer s(project.config());
    // A fresh server is needed, as the one above has finished.
    s.send(std::string(kMaxLineBytes, 'x'));
    auto ended = s.finish();
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().message, "MCP request exceeds 4194304 bytes");
  }
}

TEST(MCPLoop, LogLinesFollowTheLevel) {
  ScratchProject project;
  Config config = project.config();
  config.logLevel = "info";
  RunningServer s(config);
  s.initialize();
  s.send(R"({"jsonrpc":"2.0","id":1,"method":"shutdown"})");
  (void)s.awaitID("1");
  // The log has a pipe and reader of its own, so the answer to shutdown may arrive before its log
  // line is collected; finishing first removes that race.
  s.finish();
  EXPECT_EQ(s.logLines(), (std::vector<std::string>{"tavrine-mcp [info] initialized protocol 2025-06-18",
                                                     "tavrine-mcp [info] shutdown complete"}));
}

}  // namespace
}  // namespace tavrine::mcp
