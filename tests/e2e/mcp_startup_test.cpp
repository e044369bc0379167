// `tavrine mcp` as a process: start-up refusals end it with one line and
// status 1 before anything is read; an interrupted edit's journal is put
// back before serving; the end of input ends it with status 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "e2e/run_command.h"
#include "e2e/scratch_directory.h"

namespace tavrine::testing {
namespace {

TEST(MCPStartup, RefusalsAreOneLineWithStatusOne) {
  ScratchDirectory dir;
  dir.write("file.tvn", "1\n");
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"mcp", "--max-file-bytes", "0"}, "--max-file-bytes must be between 1 and 16777216\n"},
      {{"mcp", "--bogus"}, "unknown MCP option --bogus\n"},
      {{"mcp", dir.path("file.tvn")}, "MCP project root is not a directory\n"},
      {{"mcp", dir.path(), "--read-only", "--allow-run"}, "--read-only cannot be combined with --allow-run\n"},
  };
  for (const auto& [args, line] : cases) {
    CommandResult r = runTavrine(args, R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n", dir.path());
    EXPECT_EQ(r.status, 1) << args[1];
    EXPECT_EQ(r.err, line);
    EXPECT_EQ(r.out, "");  // nothing was read, nothing answered
  }
}

TEST(MCPStartup, AnInterruptedEditIsPutBackFirst) {
  ScratchDirectory dir;
  dir.write("main.tvn", "changed\n");
  dir.write("made.tvn", "created by the edit\n");
  dir.write(".tavrine/mcp-transactions/current.json",
            R"({"protocol":"tavrine.mcp-transaction/1","before":{"made.tvn":null,"main.tvn":"1\n"}})");
  CommandResult r = runTavrine({"mcp", dir.path()}, R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, R"({"id":1,"jsonrpc":"2.0","result":{}})" "\n");
  std::ifstream main(dir.path("main.tvn"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(main), {}), "1\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path("made.tvn")));
  EXPECT_FALSE(std::filesystem::exists(dir.path(".tavrine/mcp-transactions/current.json")));

  dir.write(".tavrine/mcp-transactions/current.json", "");
  CommandResult refused = runTavrine({"mcp", dir.path()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "recover interrupted MCP edit: invalid transaction journal contract\n");
}

}  // namespace
}  // namespace tavrine::testing
