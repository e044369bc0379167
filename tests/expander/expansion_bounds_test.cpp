// The expansion's output bound in bytes: macros that double their argument
// at every level end in one diagnostic at the invocation that crossed the
// bound, within a memory ceiling, whatever kind of macro makes the nodes.
#include <gtest/gtest.h>

#include <string>

#include "expander/expansion_fixture.h"
#include "phase0/structural_programs.h"
#include "support/memory_ceiling.h"

namespace tavrine::expander::testing {
namespace {

using structural::ruleDoubling;
using structural::templateDoubling;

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
}  // namespace tavrine::expander::testing
