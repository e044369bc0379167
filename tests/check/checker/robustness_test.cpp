// Deep and large input ends in a diagnostic or a clean check, never in a
// crash, an exhausted stack or work without end.
#include <gtest/gtest.h>

#include "checker_cases.h"

namespace tavrine::check::testing {
namespace {

TEST(Robustness, ALongIfElifChainGivesItsDiagnostic) {
  // Folded into 10,000 nested ifs; the last branch holds the error.
  std::string source = "def f [n: Int]\n  if (= n 0)\n    0\n";
  for (int i = 1; i < 10000; ++i) source += "  elif (= n " + std::to_string(i) + ")\n    " + std::to_string(i) + "\n";
  source += "  else\n    (nowhere)\n";
  auto lines = checkLines({{"main.tvn", source}});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "main.tvn:" + std::to_string(2 + 2 * 10000 + 1) + ":6 S0001 unknown name nowhere");
}

TEST(Robustness, CallsTwicePerLevelWalkEachBodyOnce) {
  // f0 calls f1 twice, f1 calls f2 twice, ... over 30 levels: each call
  // knows more than the unannotated callee, so its body is walked again at
  // the call; remembered walks keep this linear instead of 2^30.
  const int levels = 30;
  std::string source;
  for (int i = 0; i < levels; ++i) {
    std::string next = "g" + std::to_string(i + 1);
    source += "def g" + std::to_string(i) + " [x]\n";
    if (i + 1 < levels)
      source += "  " + next + " x\n  " + next + " [x]\n";
    else
      source += "  (nowhere)\n";
  }
  source += "def start []\n  g0 1\n";
  // Every function's walk reaches the deepest body and reports from there.
  auto lines = checkLines({{"main.tvn", source}});
  EXPECT_EQ(lines, std::vector<std::string>(levels + 1, "main.tvn:" + std::to_string(3 * (levels - 1) + 2) +
                                                             ":4 S0001 unknown name nowhere"));
}

TEST(Robustness, HugeNames) {
  std::string name(100000, 'q');
  std::string source = "def f [" + name + "]\n  " + name + "x\n";
  auto lines = checkLines({{"main.tvn", source}});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "main.tvn:2:3 S0001 unknown name " + name + "x; did you mean " + name + "?");
}

TEST(Robustness, DeepTypeReferences) {
  std::string type = "Int";
  for (int i = 0; i < 200; ++i) type = "Vector[" + type + "]";
  auto lines = checkLines({{"main.tvn", "def f [x: " + type + "] -> Int\n  x\n"}});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("S0003 f must return Int, but its body returns Vector["), std::string::npos) << lines[0].substr(0, 200);
}

}  // namespace
}  // namespace tavrine::check::testing
