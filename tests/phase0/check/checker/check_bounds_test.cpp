// Programs whose types grow with every call end in bounded time and memory:
// a chain of functions each wrapping the previous one's result in a vector
// checks once per function, and a chain whose types double at every call
// ends at the bound on a check's steps with one diagnostic at the call.
#include <gtest/gtest.h>

#include <string>

#include "phase0/check/session_fixture.h"
#include "phase0/structural_programs.h"
#include "support/memory_ceiling.h"

namespace tavrine::phase0 {
namespace {

using structural::functionChain;

std::string checked(const std::string& text) {
  std::string out;
  for (const std::string& line : testing::checkLines({{"main.tvn", text}})) out += line + "\n";
  return out;
}

TEST(CheckBounds, GrowingTypesEndWithinMemory) {
  struct GrowthCase {
    const char* what;
    std::string text;
    std::string expected;
  };
  // The first took minutes (each written type was walked along 2^depth
  // paths); the second filled memory and aborted.
  const std::vector<GrowthCase> cases = {
      {"a vector chain of 60", functionChain(60, false), ""},
      {"a doubling chain of 12", functionChain(12, true),
       "main.tvn:6:3 S0006 checking exceeded 200000 steps at a call of d1\n"},
  };
  for (const GrowthCase& c : cases) {
    auto got = tavrine::testing::underMemoryCeiling(size_t{512} << 20, [&] { return checked(c.text); });
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(*got, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace tavrine::phase0
