// `tavrine lsp` as an editor starts it: messages on a pipe, replies framed
// on standard output, and the exit status and standard error of each way
// the server can end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/run_command.h"
#include "e2e/scratch_directory.h"

namespace tavrine::testing {
namespace {

// The length counts the bytes of the body alone, not the header or the blank line: the 38-byte
// shutdown reply below is framed as "Content-Length: 38".
std::string frame(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(LanguageServer, EndsWithTheStatusAndTextOfEachWay) {
  struct Case {
    const char* name;
    std::string input;
    int status;
    std::string out;
    std::string err;
  };
  const std::string shutdown = R"({"jsonrpc":"2.0","id":1,"method":"shutdown"})";
  // Output is compared byte for byte, so the key order matters here: id, jsonrpc, result.
  const std::string reply = frame(R"({"id":1,"jsonrpc":"2.0","result":null})");
  // Input ends after the listed bytes. In "exit first" the shutdown behind the exit must get no
  // reply, and in "a body cut short" one byte follows a promised 50, yet the earlier reply still
  // stands. The last case holds a number too large for a double and 2^64, one past the largest
  // unsigned 64-bit integer.
  const std::vector<Case> cases = {
      {"no input", "", 0, "", ""},
      {"exit first", frame(R"({"jsonrpc":"2.0","method":"exit"})") + frame(shutdown), 0, "", ""},
      {"shutdown then the end", frame(shutdown), 0, reply, ""},
      {"shutdown and exit", frame(shutdown) + frame(R"({"method":"exit"})"), 0, reply, ""},
      {"a header without a colon", "garbage\r\n\r\n", 1, "", "invalid LSP header \"garbage\"\n"},
      {"a body cut short", frame(shutdown) + "Content-Length: 50\r\n\r\n{", 1, reply, "unexpected EOF\n"},
      {"an oversized length", "Content-Length: 1000000000\r\n\r\n", 1, "", "invalid LSP content length\n"},
      // One faulty request is refused under its id; the session goes on.
      {"params that do not decode", frame(R"({"id":2,"method":"textDocument/hover"})") + frame(shutdown), 0,
       frame(R"({"error":{"code":-32602,"message":"invalid JSON at byte 1: expected a value"},"id":2,"jsonrpc":"2.0"})") +
           reply,
       ""},
      {"numbers beyond the ranges", frame(R"({"jsonrpc":"2.0","id":1,"method":"shutdown","x":[1e999,18446744073709551616]})"),
       0, reply, ""},
  };
  for (const Case& c : cases) {
    const CommandResult r = runTavrine({"lsp"}, c.input);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

// The file on disk is well formed and only the text sent by didOpen has the unclosed parenthesis,
// so the diagnostic must come from the editor's text.
TEST(LanguageServer, PublishesDiagnosticsForAnOpenedFile) {
  ScratchDirectory dir;
  dir.write("main.tvn", "def f []\n  1\n");
  const std::string uri = "file://" + dir.path("main.tvn");
  // Path and URI are spliced into the JSON unescaped, so they must hold no quote or backslash.
  const std::string input =
      frame(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"rootUri":"file://)" + dir.path() + "\"}}") +
      frame(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":")" + uri +
            R"(","text":"def f []\n  (\n"}}})") +
      frame(R"({"jsonrpc":"2.0","method":"exit"})");
  const CommandResult r = runTavrine({"lsp"}, input);
  EXPECT_EQ(r.status, 0) << r.err;
  // Matching through the first "code" key demands at least one diagnostic; an empty array would
  // not match.
  EXPECT_NE(r.out.find(R"("method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"uri\":\"" + uri + "\"}}"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tavrine::testing
