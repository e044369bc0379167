// The server's options, its root and the secret values of the environment.
#include <gtest/gtest.h>

#include "tavrine/mcp/config.h"
#include "tavrine/mcp/harness.h"

namespace tavrine::mcp {
namespace {

using testing::ScratchProject;

// Each row goes straight to parseMCPConfig and its message is compared whole, so any rewording of
// an error shows up here. Rows without a root word would fall back to the current directory, which
// means their refusal comes from the option itself.
TEST(MCPConfig, RefusalsAreExactAndComeBeforeTheRoot) {
  ScratchProject project;
  project.write("file.tvn", "1\n");
  const std::string root = project.root();
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  // The size rows sit just outside the range on both sides: 0 and 16777217 against 1..16777216. A
  // missing value and an unreadable one get different messages. An option and its value must be
  // two words, and a name of blanks counts as missing.
  const std::vector<Case> cases = {
      {{"--allow-capability"}, "--allow-capability requires a name"},
      {{"--allow-capability", "   "}, "--allow-capability requires a name"},
      {{"--log-level", "INFO"}, "--log-level requires error, info, or debug"},
      {{"--log-level", "--read-only"}, "--log-level requires error, info, or debug"},
      {{"--log-level=info"}, "unknown MCP option --log-level=info"},
      {{"--max-file-bytes"}, "--max-file-bytes requires a positive integer"},
      {{"--max-output-bytes"}, "--max-output-bytes requires a positive integer"},
      {{"--max-file-bytes", "0"}, "--max-file-bytes must be between 1 and 16777216"},
      {{"--max-file-bytes", "16777217"}, "--max-file-bytes must be between 1 and 16777216"},
      {{"--max-output-bytes", "lots"}, "--max-output-bytes must be between 1 and 16777216"},
      {{"-x"}, "unknown MCP option -x"},
      {{"--"}, "unknown MCP option --"},
      {{root, root}, "tavrine mcp accepts one project root"},
      {{root + "/missing"}, "resolve MCP project root: no such file or directory"},
      {{root + "/file.tvn"}, "MCP project root is not a directory"},
      {{root, "--read-only", "--allow-run"}, "--read-only cannot be combined with --allow-run"},
      // The root's own problem is reported before the conflict of flags.
      {{root + "/missing", "--read-only", "--allow-run"}, "resolve MCP project root: no such file or directory"},
  };
  for (const Case& c : cases) {
    // The assertion must stop the test when a row is accepted, because the next line reads the
    // error.
    auto parsed = parseMCPConfig(c.words);
    ASSERT_FALSE(parsed) << c.words[0];
    EXPECT_EQ(parsed.error().message, c.message) << c.words[0];
  }
}

// One command line covers several parsing rules: an option that needs a value takes the next word
// even when it looks like an option, capability names keep their blanks, and the last of a
// repeated option wins.
TEST(MCPConfig, ValuesDefaultsAndRepeats) {
  ScratchProject project;
  auto c = parseMCPConfig(std::vector<std::string>{project.root(), "--allow-capability", "--read-only",
                                                   "--allow-capability", " http ", "--max-file-bytes", "2048kb",
                                                   "--max-output-bytes", "0x10", "--max-output-bytes", "16777216",
                                                   "--log-level", "debug"});
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_EQ(c->root, project.root());
  EXPECT_FALSE(c->readOnly);  // "--read-only" was the value of --allow-capability
  EXPECT_EQ(c->allowedCapability, (std::set<std::string>{"--read-only", " http "}));
  // Reading stops at the first character that is no digit, so the suffix of "2048kb" is dropped
  // and scales nothing.
  EXPECT_EQ(c->maxFileBytes, 2048);
  // The first value, 0x10, is a valid 16 and is replaced by the second, which is the largest size
  // accepted.
  EXPECT_EQ(c->maxOutputBytes, 16777216);
  EXPECT_EQ(c->logLevel, "debug");

  // No words: the current directory, links resolved, and every default.
  auto defaults = parseMCPConfig(std::vector<std::string>{});
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->root, std::filesystem::canonical(".").string());
  // 2097152 is 2 * 1024 * 1024.
  EXPECT_EQ(defaults->maxFileBytes, 2097152);
  EXPECT_EQ(defaults->maxOutputBytes, 2097152);
  EXPECT_EQ(defaults->logLevel, "error");
  EXPECT_FALSE(defaults->allowRun);
  // An empty word is a root: the current directory.
  auto empty = parseMCPConfig(std::vector<std::string>{""});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->root, defaults->root);
}

// The scanner reads the longest leading number and picks the base from the prefix: 0x1F is 16 + 15
// = 31, and 017 is octal, 8 + 7 = 15. No digits, or a number too large for int64_t, gives nullopt.
// Zero and negatives are returned as they are, so the range check belongs to the option parser.
TEST(MCPConfig, IntegerLiterals) {
  const std::vector<std::pair<std::string, std::optional<int64_t>>> cases = {
      {"2048", 2048},   {"  12", 12},        {"+7", 7},       {"-3", -3},   {"0x1F", 31},  {"0o17", 15},
      {"017", 15},      {"0b101", 5},        {"1_000", 1000}, {"10abc", 10}, {"abc", std::nullopt},
      {"", std::nullopt}, {"99999999999999999999", std::nullopt}, {"0", 0},
  };
  for (const auto& [word, want] : cases) EXPECT_EQ(scanIntegerLiteral(word), want) << word;
}

// A value is kept when its name looks secret and it has at least eight characters: abcdefgh stays,
// abcdefg goes. Names match in lower case too, but API-KEY with a hyphen does not. The vectors are
// compared in order, here by lengths 21, 15 and 8.
TEST(MCPConfig, SecretLookingEnvironmentValuesLongestFirst) {
  auto values = mcpSensitiveEnvironmentValues(std::vector<std::string>{
      "GITHUB_TOKEN=abcdefgh", "SHORT_TOKEN=abcdefg", "db_password=correct-horse-battery", "API-KEY=hyphenated1",
      "NOEQUALS", "HOME=/root/long/enough", "MY_PRIVATE_KEY=-----BEGIN-----"});
  EXPECT_EQ(values, (std::vector<std::string>{"correct-horse-battery", "-----BEGIN-----", "abcdefgh"}));
}

}  // namespace
}  // namespace tavrine::mcp
