// The command's dispatcher, usage exit and version, run as a user would.
#include <gtest/gtest.h>

#include "e2e/run_command.h"

namespace tavrine::testing {
namespace {

// One single line ending in a newline. The literals are joined as they stand, some of them in the
// middle of a command, so the space at the end of a piece is part of the text.
const std::string kUsage =
    "usage: tavrine version [--json] | tavrine new DIRECTORY | tavrine repl|lsp | tavrine mcp "
    "[ROOT] [--read-only] [--allow-run] [--allow-capability NAME] | tavrine test "
    "[FILE|DIRECTORY] [--filter TEXT] [--fail-fast] [--json] | tavrine ai import-pi [OPTIONS] | "
    "tavrine package lock [ROOT] | tavrine package pack [ROOT] [-o ARCHIVE] | tavrine package "
    "verify ARCHIVE | tavrine release create FILE [-o DIRECTORY] [--strip-source] | tavrine "
    "release verify DIRECTORY | tavrine check FILE | tavrine expand FILE|DIRECTORY [--all] "
    "[--trace] [--json] | tavrine run FILE [-- ARG...] | tavrine gui FILE|DIRECTORY [-- ARG...] "
    "| tavrine serve FILE|DIRECTORY [--listen ADDRESS] [--shutdown-timeout DURATION] | tavrine "
    "render FILE|DIRECTORY [-o OUTPUT] | tavrine compile FILE [-o OUTPUT] [--strip-source] | "
    "tavrine exec FILE|DIRECTORY [-- ARG...] | tavrine disassemble FILE\n";

// Compared byte for byte, so a new version or bytecode number in the command has to be entered
// here too.
const std::string kVersion =
    "{\n"
    "  \"ok\": true,\n"
    "  \"version\": \"0.1.3\",\n"
    "  \"bytecode\": \"1.64\",\n"
    "  \"engine\": \"tavrine-register-vm\",\n"
    "  \"host\": \"native\"\n"
    "}\n";

// Looks at the constant alone, without running the command: a slip in editing the literal shows up
// as a wrong length. A deliberate change of the usage text must update this number as well.
TEST(Command, UsageTextIsExact) { EXPECT_EQ(kUsage.size(), 854u); }

// None of the files named here is created. Since `check` on an absent file exits with 1, status 2
// shows that the command line was turned down for its form. The cases cover an empty command line,
// wrong case, too few and too many words, and an argument placed before "--".
TEST(Command, RejectedCommandLinesPrintUsageWithStatus2) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"VERSION"},
      {"version", "extra"},
      {"version", "--json", "more"},
      {"new"},
      {"new", "a", "b"},
      {"lsp", "x"},
      {"repl", "x"},
      {"ai"},
      {"package"},
      {"release"},
      {"check", "a.tvn", "b.tvn"},
      {"disassemble", "a.tvnc", "b.tvnc"},
      {"run", "main.tvn", "x"},
      {"exec", "app.tvnc", "-x", "--"},
      {"compile"},
      {"expand"},
      {"serve"},
      {"render"},
      {"check"},
      {"disassemble"},
      {"run"},
      {"exec"},
      {"mcp-x"},
  };
  for (const auto& args : cases) {
    auto r = runTavrine(args);
    // Label for failure messages; the case without arguments shows as an empty one.
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_EQ(r.err, kUsage) << shown;
    EXPECT_EQ(r.out, "") << shown;
  }
}

TEST(Command, VersionPrintsTheSameObjectInBothForms) {
  // The plain form prints JSON too, so `--json` is accepted but changes nothing in the output.
  for (const auto& args : {std::vector<std::string>{"version"},
                           std::vector<std::string>{"version", "--json"}}) {
    auto r = runTavrine(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kVersion);
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
}  // namespace tavrine::testing
