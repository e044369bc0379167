// The expansion's output bound in bytes: macros that double their argument
// at every level end in one diagnostic at the invocation that crossed the
// bound, within a memory ceiling, whatever kind of macro makes the nodes.
#include <gtest/gtest.h>

#include <string>

#include "phase0/expander/expansion_fixture.h"
#include "support/memory_ceiling.h"

namespace tavrine::phase0::testing {
namespace {

// `levels` rule macros, each splicing its arguments twice into the next.
std::string ruleDoubling(int levels) {
  std::string text;
  for (int k = 1; k <= levels; ++k)
    text += "macro d" + std::to_string(k) + "\n  rules\n    rule [x ...]\n      syntax\n        d" +
            std::to_string(k - 1) + " (splice-syntax x) (splice-syntax x)\n";
  text += "macro d0\n  rules\n    rule [x ...]\n      syntax\n        [(splice-syntax x)]\n";
  return text + "def main []\n  d" + std::to_string(levels) + " 1\n";
}

// `levels` template macros, each passing a vector of its argument twice to
// the next.
std::string templateDoubling(int levels) {
  std::string text = "macro d0 [x]\n  syntax\n    [x]\n";
  for (int k = 1; k <= levels; ++k)
    text += "macro d" + std::to_string(k) + " [x]\n  syntax\n    d" + std::to_string(k - 1) + " [x x]\n";
  return text + "def main []\n  d" + std::to_string(levels) + " 1\n";
}

TEST(ExpansionBounds, DoublingEndsAtTheByteBoundWithinMemory) {
  struct DoublingCase {
    const char* what;
    std::string text;
    std::string expected;
  };
  // Each made gigabytes (or hundreds of megabytes, past the node cap)
  // before the bound was counted in bytes.
  const std::vector<DoublingCase> cases = {
      {"rule macros", ruleDoubling(20), "S0010 main.tvn:20:9: macro expansion exceeded 268435456 bytes"},
      {"template macros", templateDoubling(23), "S0010 main.tvn:74:3: macro expansion exceeded 268435456 bytes"},
  };
  for (const DoublingCase& c : cases) {
    auto got = tavrine::testing::underMemoryCeiling(size_t{640} << 20, [&] { return expandText(c.text).error(); });
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(*got, c.expected) << c.what;
  }
}

TEST(ExpansionBounds, SmallerDoublingStillExpands) {
  EXPECT_TRUE(expandText(ruleDoubling(8)).ok());
  EXPECT_TRUE(expandText(templateDoubling(8)).ok());
}

}  // namespace
}  // namespace tavrine::phase0::testing
