// Command lines that the dispatcher accepts reach their subcommand: whatever
// the subcommand then says, it is not the usage exit. Each runs in an empty
// directory with empty standard input, so roads that read either end at once.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/run_command.h"
#include "e2e/scratch_directory.h"

namespace tavrine::testing {
namespace {

TEST(Dispatch, AcceptedCommandLinesNeverPrintUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {"new", "project"},
      {"ai", "unknown-subcommand"},
      {"package", "unknown-subcommand"},
      {"release", "unknown-subcommand"},
      {"test"},
      {"lsp"},
      {"mcp"},
      {"repl"},
      {"compile", "missing.tvn"},
      {"expand", "missing.tvn"},
      {"serve", "missing.tvn"},
      {"render", "missing.tvn"},
      {"gui", "missing.tvn"},
      {"check", "missing.tvn"},
      {"disassemble", "missing.tvnc"},
      {"run", "missing.tvn"},
      {"run", "missing.tvn", "--"},
      {"run", "missing.tvn", "--", "a", "--", "b"},
      {"exec", "missing.tvnc", "--", "x"},
  };
  for (const auto& args : cases) {
    ScratchDirectory dir;
    ASSERT_FALSE(dir.path().empty());
    const auto r = runTavrine(args, "", dir.path());
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    // `test` itself exits with 2 on an error, so only its text tells.
    if (args[0] != "test") {
      EXPECT_NE(r.status, 2) << shown;
    }
    EXPECT_EQ(r.err.find("usage: tavrine version"), std::string::npos) << shown << r.err;
  }
}

TEST(Dispatch, ErrorExitIsOneLineOnStandardError) {
  ScratchDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  const auto r = runTavrine({"disassemble", "missing.tvnc"}, "", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

}  // namespace
}  // namespace tavrine::testing

namespace tavrine::testing {
namespace {

// A command that never reads its input must neither stall the harness nor
// kill it with SIGPIPE when the input is larger than a pipe holds.
TEST(Harness, UnreadLargeInputIsHarmless) {
  const auto r = runTavrine({"version"}, std::string(4 << 20, 'x'));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\"version\": \"0.1.3\""), std::string::npos);
}

}  // namespace
}  // namespace tavrine::testing
