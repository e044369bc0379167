// The wire: headers, bodies, the ends of input, the bounds on what a client
// may make the server read, and the replies' envelopes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "support/json_writer.h"
#include "tavrine/lsp/harness.h"

namespace tavrine::lsp {
namespace {

using testing::exchange;
using testing::frame;
using testing::request;

const std::string kShutdown = R"({"jsonrpc":"2.0","id":1,"method":"shutdown"})";
const std::string kShutdownReply = R"({"id":1,"jsonrpc":"2.0","result":null})";

TEST(Framing, ReadsHeadersAndEndsAsTheClientDoes) {
  struct Case {
    const char* name;
    std::string input;
    std::string error;  // empty: a normal end
    size_t replies;
  };
  const std::string body = kShutdown;
  const std::string len = std::to_string(body.size());
  const std::vector<Case> cases = {
      {"plain", frame(body), "", 1},
      {"other header after", "Content-Length: " + len + "\r\nContent-Type: x\r\n\r\n" + body, "", 1},
      {"other header before", "Content-Type: x\r\nContent-Length: " + len + "\r\n\r\n" + body, "", 1},
      {"any case and blanks", "  content-LENGTH  :  +" + len + " \r\n\r\n" + body, "", 1},
      {"bare line feeds", "Content-Length: " + len + "\n\n" + body, "", 1},
      {"lone carriage returns", "Content-Length: " + len + "\r\r" + body, "", 1},
      {"mixed line ends", "X: 1\rContent-Length: " + len + "\n\r\n" + body, "", 1},
      {"later length wins", "Content-Length: 3\r\nContent-Length: " + len + "\r\n\r\n" + body, "", 1},
      {"no colon", "Content-Length " + len + "\r\n\r\n" + body, "invalid LSP header \"Content-Length " + len + "\"", 0},
      {"negative length", "Content-Length: -4\r\n\r\n", "invalid LSP content length", 0},
      {"not a number", "Content-Length: 12a\r\n\r\n", "invalid LSP content length", 0},
      {"empty number", "Content-Length:\r\n\r\n", "invalid LSP content length", 0},
      {"beyond 64 bits", "Content-Length: 99999999999999999999\r\n\r\n", "invalid LSP content length", 0},
      {"over 64 MiB", "Content-Length: 67108865\r\n\r\n", "invalid LSP content length", 0},
      {"no length", "Content-Type: x\r\n\r\n" + body, "LSP message has no Content-Length", 0},
      {"empty body", "Content-Length: 0\r\n\r\n", "decode LSP message: invalid JSON at byte 1: expected a value", 0},
      {"not JSON", frame("{\"id\":1,"), "decode LSP message: invalid JSON at byte 9: expected a String object key", 0},
      {"trailing value", frame(body + " 1"), "decode LSP message: JSON contains trailing values", 0},
      {"wrong member type", frame(R"({"method":7})"),
       "decode LSP message: json: field \"method\" must be a string, not an integer", 0},
      {"end between messages", frame(body), "", 1},
      {"end inside a header", frame(body) + "Content-Len", "", 1},
      {"end after the empty line", frame(body) + "Content-Length: 10\r\n\r\n", "", 1},
      {"end inside a body", frame(body) + "Content-Length: 10\r\n\r\n{\"a\"", "unexpected EOF", 1},
      {"header line too long", std::string(8 * 1024 + 1, 'x'), "LSP header line too long", 0},
      {"longest header line", "X-Pad: " + std::string(8 * 1024 - 7, 'x') + "\n" + frame(body), "", 1},
  };
  for (const Case& c : cases) {
    for (size_t chunk : {size_t{4096}, size_t{1}, size_t{7}}) {
      SCOPED_TRACE(std::string(c.name) + " in chunks of " + std::to_string(chunk));
      auto e = exchange(c.input, chunk);
      if (c.error.empty()) {
        EXPECT_TRUE(e.result) << e.result.error().message;
      } else {
        ASSERT_FALSE(e.result);
        EXPECT_EQ(e.result.error().message, c.error);
      }
      ASSERT_EQ(e.bodies.size(), c.replies);
      if (c.replies) EXPECT_EQ(e.bodies[0], kShutdownReply);
    }
  }
}

TEST(Framing, DeclaredLengthIsNeverReservedAhead) {
  // A client that declares 64 MiB and sends ten bytes must not make the
  // server hold 64 MiB: the body grows only with what arrives.
  testing::StringSource in("Content-Length: 67108864\r\n\r\n0123456789");
  BufferedReader reader(in);
  auto m = readLSPMessage(reader);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().error.message, "unexpected EOF");
  std::string line;
  testing::StringSource big(std::string(100000, 'a'));
  BufferedReader r2(big);
  std::string out;
  auto got = r2.readFull(out, 67108864);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 100000u);
  EXPECT_LT(out.capacity(), 1u << 20);
}

TEST(Framing, DeepJSONIsRefusedByTheReadersBound) {
  std::string deep(200000, '[');
  deep += std::string(200000, ']');
  for (const std::string& body :
       {deep, R"({"jsonrpc":"2.0","id":1,"method":"shutdown","ignored":)" + deep + "}"}) {
    auto e = exchange(frame(body));
    ASSERT_FALSE(e.result);
    EXPECT_TRUE(e.result.error().message.starts_with("decode LSP message: invalid JSON at byte "))
        << e.result.error().message;
    EXPECT_TRUE(e.result.error().message.ends_with("value is nested too deeply")) << e.result.error().message;
    EXPECT_TRUE(e.bodies.empty());
  }
  // Nesting under the bound is read and ignored where no field takes it.
  const std::string shallow = std::string(5000, '[') + std::string(5000, ']');
  auto e = exchange(frame(R"({"jsonrpc":"2.0","id":1,"method":"shutdown","extra":)" + shallow + "}"));
  ASSERT_TRUE(e.result);
  EXPECT_EQ(e.bodies, (std::vector<std::string>{kShutdownReply}));
  // An id nested that deep is echoed as it came.
  e = exchange(frame(R"({"id":)" + shallow + R"(,"method":"shutdown"})"));
  ASSERT_EQ(e.bodies.size(), 1u);
  EXPECT_EQ(e.bodies[0], "{\"id\":" + shallow + ",\"jsonrpc\":\"2.0\",\"result\":null}");
}

// The capabilities come from the routes that answer them: each feature is
// announced once, with its options, and the legend is the one the tokens
// are encoded against.
TEST(Dispatch, InitializeAnnouncesTheRoutedFeatures) {
  EXPECT_EQ(encodeJson(initializeResult()),
            R"({"capabilities":{"callHierarchyProvider":true,"codeActionProvider":true,)"
            R"("completionProvider":{"triggerCharacters":["."]},"definitionProvider":true,)"
            R"("documentHighlightProvider":true,"documentLinkProvider":{"resolveProvider":false},)"
            R"("documentSymbolProvider":true,"experimental":{"tavrineMacroExpansion":true},)"
            R"("foldingRangeProvider":true,"hoverProvider":true,"implementationProvider":true,)"
            R"("referencesProvider":true,"renameProvider":{"prepareProvider":true},)"
            R"("selectionRangeProvider":true,"semanticTokensProvider":{"full":true,)"
            R"("legend":{"tokenModifiers":["declaration","readonly"],"tokenTypes":["namespace","type","struct",)"
            R"("enum","interface","parameter","variable","property","enumMember","function","method","macro",)"
            R"("keyword","operator"]}},"signatureHelpProvider":{"triggerCharacters":[" ","("]},)"
            R"("textDocumentSync":1,"typeHierarchyProvider":true,"workspaceSymbolProvider":true},)"
            R"("serverInfo":{"name":"tavrine","version":"0.1"}})");
}

TEST(Dispatch, EchoesIdsAndRefusesUnknownRequests) {
  struct Case {
    std::string message;
    std::string reply;  // empty: no answer
  };
  const std::vector<Case> cases = {
      {R"({"id":7,"method":"shutdown"})", R"({"id":7,"jsonrpc":"2.0","result":null})"},
      {R"({"id":"a\"b","method":"shutdown"})", R"({"id":"a\"b","jsonrpc":"2.0","result":null})"},
      {R"({"id":null,"method":"shutdown"})", R"({"id":null,"jsonrpc":"2.0","result":null})"},
      {R"({"id":1.5,"method":"shutdown"})", R"({"id":1.5,"jsonrpc":"2.0","result":null})"},
      {R"({"ID":3,"METHOD":"shutdown"})", R"({"id":3,"jsonrpc":"2.0","result":null})"},
      {R"({"id":1,"id":2,"method":"shutdown"})", R"({"id":2,"jsonrpc":"2.0","result":null})"},
      // A notification is never answered, whatever its method.
      {R"({"method":"shutdown"})", ""},
      {R"({"method":"textDocument/hover","params":{"position":{"line":"x"}}})", ""},
      {R"({"method":"workspace/symbol","params":{}})", ""},
      {R"({"id":4,"method":"textDocument/formatting","params":{}})",
       R"({"error":{"code":-32601,"message":"method not found: textDocument/formatting"},"id":4,"jsonrpc":"2.0"})"},
      {R"({"method":"textDocument/formatting"})", ""},
      {R"({"method":"$/cancelRequest","params":{"id":1}})", ""},
      {R"({"id":5,"method":"Shutdown"})",
       R"({"error":{"code":-32601,"message":"method not found: Shutdown"},"id":5,"jsonrpc":"2.0"})"},
      // A response from the client is a request without a method.
      {R"({"jsonrpc":"2.0","id":9,"result":{}})",
       R"({"error":{"code":-32601,"message":"method not found: "},"id":9,"jsonrpc":"2.0"})"},
      {R"({"id":6,"method":"initialized"})", ""},
  };
  for (const Case& c : cases) {
    auto e = exchange(frame(c.message));
    ASSERT_TRUE(e.result) << c.message << ": " << e.result.error().message;
    if (c.reply.empty()) {
      EXPECT_TRUE(e.bodies.empty()) << c.message;
    } else {
      EXPECT_EQ(e.bodies, (std::vector<std::string>{c.reply})) << c.message;
    }
  }
}

TEST(Dispatch, ExitShutdownAndParamsThatDoNotDecode) {
  // "exit" first: no output, a normal end, nothing after it read.
  auto e = exchange(frame(R"({"method":"exit"})") + frame(kShutdown));
  EXPECT_TRUE(e.result);
  EXPECT_TRUE(e.bodies.empty());
  // After "shutdown" requests are refused as invalid, notifications dropped,
  // and "exit" still ends the server.
  e = exchange(frame(kShutdown) +
               request(2, "textDocument/hover", R"({"textDocument":{"uri":"untitled:x"},"position":{"line":0,"character":0}})") +
               notification("textDocument/didOpen", R"({"textDocument":{"uri":"untitled:x","text":"x"}})") +
               frame(R"({"method":"exit"})") + request(3, "shutdown", "null"));
  EXPECT_TRUE(e.result);
  EXPECT_EQ(e.bodies, (std::vector<std::string>{
                          kShutdownReply,
                          R"({"error":{"code":-32600,"message":"server is shut down"},"id":2,"jsonrpc":"2.0"})"}));
  // Params that do not decode are refused under the request's id and the
  // server answers the next request; a notification's are dropped.
  struct Case {
    std::string message;
    std::string error;  // empty: no answer
  };
  const std::string hover = R"({"id":1,"method":"textDocument/hover","params":)";
  const std::string doc = R"("textDocument":{"uri":"untitled:x"})";
  const std::vector<Case> cases = {
      {R"({"id":1,"method":"textDocument/hover"})", "invalid JSON at byte 1: expected a value"},
      {hover + R"({"position":{"line":"one"}}})", "json: field \"position.line\" must be an integer, not a string"},
      {hover + "{" + doc + R"(,"position":{"line":1.5,"character":0}}})",
       "json: field \"position.line\" must be an integer, not a number"},
      {hover + "{" + doc + R"(,"position":{"line":9223372036854775808,"character":0}}})",
       "json: field \"position.line\" must be an integer, not a number"},
      {hover + "{" + doc + R"(,"position":{"line":0,"character":-9223372036854775809}}})",
       "json: field \"position.character\" must be an integer, not a number"},
      {hover + "{" + doc + R"(,"position":{"line":1e999,"character":0}}})",
       "json: field \"position.line\" must be an integer, not a number"},
      {R"({"id":1,"method":"textDocument/rename","params":{"newName":7}})",
       "json: field \"newName\" must be a string, not an integer"},
      {R"({"id":1,"method":"textDocument/documentSymbol","params":[]})",
       "json: the document must be an object, not an array"},
      {R"({"method":"textDocument/didOpen","params":[]})", ""},
      {R"({"method":"textDocument/didChange","params":{"contentChanges":"x"}})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    e = exchange(frame(c.message) + frame(kShutdown));
    ASSERT_TRUE(e.result) << e.result.error().message;
    std::vector<std::string> expected;
    if (!c.error.empty()) {
      std::string quoted;
      json::appendString(quoted, c.error);
      expected.push_back(R"({"error":{"code":-32602,"message":)" + quoted + R"(},"id":1,"jsonrpc":"2.0"})");
    }
    expected.push_back(kShutdownReply);
    EXPECT_EQ(e.bodies, expected);
  }
  // Null params decode as an empty record.
  e = exchange(frame(R"({"id":1,"method":"workspace/symbol","params":null})"));
  EXPECT_TRUE(e.result);
  EXPECT_EQ(testing::result(e.reply(1)), "[]");
}

// Numbers beyond the Int or Float range anywhere in a message: the message
// is still read and answered under its id; only a field that takes such a
// number refuses it (above).
TEST(Dispatch, NumbersOutOfRangeWhereNoFieldTakesThem) {
  struct Case {
    std::string message;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {R"({"id":1,"method":"shutdown","extra":9223372036854775808})", kShutdownReply},
      {R"({"id":1,"method":"shutdown","extra":[1e999,-1e999,-99999999999999999999]})", kShutdownReply},
      {R"({"id":1,"method":"shutdown","params":{"ignored":{"deep":1e400}}})", kShutdownReply},
      {R"({"id":1,"method":"workspace/symbol","params":{"query":"","workDoneToken":1e999}})",
       R"({"id":1,"jsonrpc":"2.0","result":[]})"},
      // A JavaScript client writes 2**63 so; the id comes back as the same number.
      {R"({"id":9223372036854776000,"method":"shutdown"})",
       R"({"id":9223372036854776000,"jsonrpc":"2.0","result":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto e = exchange(frame(c.message) + frame(kShutdown));
    ASSERT_TRUE(e.result) << e.result.error().message;
    ASSERT_EQ(e.bodies.size(), 2u);
    EXPECT_EQ(e.bodies[0], c.reply);
  }
}

// Every form of numeric id comes back as the same text: from a request
// answered at once, from one refused, and from one worked beside the others.
TEST(Dispatch, NumericIdsAreAnsweredAsSent) {
  const std::vector<std::string> ids = {
      "9223372036854775808",  "-9223372036854775809", "12345678901234567890123", "1.5", "-3", "1e3", "1E+2",
      "7.0",                  "-0",                   "0",                       "2.50", "-1.25e-7", "9007199254740993"};
  const std::string symbols = R"({"textDocument":{"uri":"file:///absent.tvn"}})";
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    auto e = exchange(request(id, "textDocument/documentSymbol", symbols) + request(id, "Frobnicate", "{}") +
                      frame(R"({"id":)" + id + R"(,"method":"shutdown"})") + frame(R"({"method":"exit"})"));
    ASSERT_TRUE(e.result) << e.result.error().message;
    auto answered = [&](const std::string& body) {
      return std::find(e.bodies.begin(), e.bodies.end(), body) != e.bodies.end();
    };
    // The long request may be answered or, when exit overtakes it, cancelled: under its id either way.
    int withID = 0;
    for (const std::string& body : e.bodies) withID += body.find(R"("id":)" + id + ",") != std::string::npos;
    EXPECT_EQ(withID, 3) << ::testing::PrintToString(e.bodies);
    EXPECT_TRUE(answered(R"({"error":{"code":-32601,"message":"method not found: Frobnicate"},"id":)" + id +
                         R"(,"jsonrpc":"2.0"})"));
    EXPECT_TRUE(answered(R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":null})"));
  }
}

// Messages that have arrived before the server answers the one in hand: a
// change that a later one of the same document supersedes publishes
// nothing, and a request already cancelled is answered -32800 unworked.
TEST(Dispatch, SupersededChangesAndCancelledRequestsWaitingAreSkipped) {
  const std::string a = "untitled:a", b = "untitled:b";
  auto change = [](const std::string& uri, const std::string& text) {
    return testing::notification("textDocument/didChange", R"({"textDocument":{"uri":")" + uri +
                                                               R"("},"contentChanges":[{"text":)" + testing::jsonText(text) + "}]}");
  };
  const std::string input = testing::didOpen(a, "def f []\n  1\n") + testing::didOpen(b, "1\n") +
                            change(a, "def f [\n") + change(b, "2\n") + change(a, "def g []\n  2\n") +
                            request(5, "textDocument/hover", testing::at(a, 0, 4)) +
                            testing::notification("$/cancelRequest", R"({"id":5})") +
                            request(6, "textDocument/documentSymbol", testing::document(a)) + frame(kShutdown);
  for (bool arrived : {true, false}) {
    SCOPED_TRACE(arrived ? "all arrived" : "one byte at a time");
    auto e = arrived ? testing::exchange<testing::ArrivedSource>(input) : testing::exchange(input, 1);
    ASSERT_TRUE(e.result) << e.result.error().message;
    // A publication covers every open document: 1 for the first open,
    // then 2 each for the second open and the changes published, less
    // those stopped by the next change while they ran; the last change
    // always publishes.
    const size_t published = e.notifications("textDocument/publishDiagnostics").size();
    EXPECT_GE(published, 2u);
    EXPECT_LE(published, arrived ? 7u : 9u);
    std::string lastForA;
    for (const std::string& n : e.notifications("textDocument/publishDiagnostics"))
      if (testing::member(n, {"params", "uri"}) == testing::jsonText(a)) lastForA = testing::member(n, {"params", "diagnostics"});
    EXPECT_EQ(lastForA, "[]");  // of "def g", not of "def f ["
    if (arrived)
      EXPECT_EQ(e.reply(5), R"({"error":{"code":-32800,"message":"request cancelled"},"id":5,"jsonrpc":"2.0"})");
    else  // worked on before its cancellation arrived
      EXPECT_NE(e.reply(5).find(R"("result":{"contents":)"), std::string::npos) << e.reply(5);
    // The last text is the one served.
    EXPECT_NE(e.reply(6).find(R"("name":"g")"), std::string::npos) << e.reply(6);
  }
}

// A long request is worked on beside the others: the hover sent after the
// semantic tokens of a 5 MB file is answered while they are worked on, and
// the cancellation of the tokens, or a change of their document, arriving
// then stops them with -32800. Driven over pipes, as an editor drives the
// server; the only bound on time is the one that keeps a hung server from
// hanging the test.
TEST(Dispatch, ALongRequestRunsBesideTheOthersAndIsCancelledWhileItRuns) {
  testing::ScratchDirectory dir;
  std::string big;
  const std::string line = "(f a b c d e f g h)\n";
  while (big.size() < 5'000'000) big += line;
  dir.write("big.tvn", big);
  dir.write("small.tvn", "def f [x]\n  x\n");
  const std::string stop[] = {
      testing::notification("$/cancelRequest", R"({"id":1})"),
      testing::notification("textDocument/didChange", R"({"textDocument":{"uri":)" +
                                                          testing::jsonText(dir.uri("big.tvn")) +
                                                          R"(},"contentChanges":[{"text":"1\n"}]})"),
  };
  // Every long walk: semantic tokens, symbols, folding ranges and references.
  const std::string bigDocument = testing::document(dir.uri("big.tvn"));
  const std::pair<std::string, std::string> walks[] = {
      {"textDocument/semanticTokens/full", bigDocument},
      {"textDocument/documentSymbol", bigDocument},
      {"textDocument/foldingRange", bigDocument},
      {"textDocument/references",
       R"({"textDocument":{"uri":)" + testing::jsonText(dir.uri("big.tvn")) +
           R"(},"position":{"line":0,"character":1},"context":{"includeDeclaration":true}})"},
  };
  int run = 0;
  for (const auto& [method, params] : walks)
  for (const std::string& stopping : stop) {
    SCOPED_TRACE(method + " stopped by " + stopping);
    // A text of its own each time: no walk starts from the parse of the one before.
    dir.write("big.tvn", "# run " + std::to_string(++run) + "\n" + big);
    int toServer[2], fromServer[2];
    ASSERT_EQ(::pipe(toServer), 0);
    ASSERT_EQ(::pipe(fromServer), 0);
    FdSource serverIn(toServer[0]);
    FdSink serverOut(fromServer[1]);
    Result<void> ended;
    std::thread server([&] { ended = runLSP(serverIn, serverOut); });
    FdSink send(toServer[1]);
    FdSource replies(fromServer[0]);
    BufferedReader reader(replies);
    // The body of the next message other than a notification, or empty
    // after a minute without one.
    auto next = [&]() -> std::string {
      for (;;) {
        if (!reader.waitReadable(std::chrono::minutes(1))) return "";
        std::string header, body;
        size_t length = 0;
        while (reader.readLine(header).value_or(false) && !header.empty())
          if (header.starts_with("Content-Length: ")) length = std::stoul(header.substr(16));
        if (length == 0 || !reader.readFull(body, length) || body.size() != length) return "";
        if (!body.starts_with(R"({"jsonrpc":"2.0","method":)")) return body;
      }
    };
    ASSERT_TRUE(send.write(testing::initializeAt(dir, 9)));
    ASSERT_NE(next(), "");
    ASSERT_TRUE(send.write(request(1, method, params) +
                           request(2, "textDocument/hover", testing::at(dir.uri("small.tvn"), 1, 2))));
    // Answered first: the tokens are still worked on.
    EXPECT_NE(next().find(R"({"id":2,"jsonrpc":"2.0","result":{"contents":)"), std::string::npos);
    ASSERT_TRUE(send.write(stopping));
    EXPECT_EQ(next(), R"({"error":{"code":-32800,"message":"request cancelled"},"id":1,"jsonrpc":"2.0"})");
    ASSERT_TRUE(send.write(frame(kShutdown) + frame(R"({"method":"exit"})")));
    server.join();
    EXPECT_TRUE(ended) << ended.error().message;
    for (int fd : {toServer[0], toServer[1], fromServer[0], fromServer[1]}) ::close(fd);
  }
}

TEST(Dispatch, InitializeTakesTheRootFromTheURIOrThePath) {
  struct Case {
    std::string params;
    std::string root;
  };
  const std::vector<Case> cases = {
      {R"({"rootUri":"file:///w/a%20b","rootPath":"/other"})", "/w/a b"},
      {R"({"rootPath":"/other"})", "/other"},
      {R"({"rootUri":null,"rootPath":"/other"})", "/other"},
      {R"({"rootUri":"untitled:x","rootPath":"/other"})", "/other"},
      {R"({"rootUri":"file:///w/%zz"})", ""},
      {R"({"rootUri":7})", ""},  // fails to decode: ignored
      {R"([])", ""},
  };
  for (const Case& c : cases) {
    testing::StringSource in("");
    testing::RecordingSink out;
    lspServer server(in, out);
    server.rootPath = "/before";
    const RawValue id{true, std::nullopt};  // a request (a notification gets no answer)
    auto parsed = jsonvalue::ParseTree(c.params);
    ASSERT_TRUE(parsed);
    RawValue params{true, parsed->tree.root()};
    ASSERT_TRUE(server.handle("initialize", id, params));
    EXPECT_EQ(server.rootPath, c.root) << c.params;
    ASSERT_EQ(out.writes.size(), 1u);
    EXPECT_NE(out.writes[0].find("\"capabilities\":{\"callHierarchyProvider\":true,"), std::string::npos);
  }
}

TEST(Dispatch, InitializeResultAnnouncesNineteenCapabilities) {
  auto e = exchange(request(1, "initialize", "{}"));
  ASSERT_TRUE(e.result);
  const std::string caps = testing::member(e.reply(1), {"result", "capabilities"});
  auto v = jsonvalue::ParseLazy(caps);
  ASSERT_TRUE(v);
  EXPECT_EQ(jsonvalue::Length(*v), 19u);
  EXPECT_EQ(testing::member(e.reply(1), {"result", "capabilities", "semanticTokensProvider", "legend"}),
            R"({"tokenModifiers":["declaration","readonly"],"tokenTypes":["namespace","type","struct","enum",)"
            R"("interface","parameter","variable","property","enumMember","function","method","macro","keyword",)"
            R"("operator"]})");
  EXPECT_EQ(testing::member(e.reply(1), {"result", "serverInfo"}), R"({"name":"tavrine","version":"0.1"})");
}

TEST(Dispatch, AFailedWriteEndsTheServer) {
  testing::StringSource in(frame(kShutdown) + frame(kShutdown));
  testing::RecordingSink out;
  out.failing = true;
  auto r = runLSP(in, out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "write standard output: broken pipe");
}

}  // namespace
}  // namespace tavrine::lsp
