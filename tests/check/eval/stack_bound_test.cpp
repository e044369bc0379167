// A constant whose evaluation recurses through closures, each call nesting
// its own expressions, ends at the bound on the evaluation's stack before
// the bound on nested calls: in a fraction of the memory it took.
#include <gtest/gtest.h>

#include <string>

#include "check/session_fixture.h"
#include "phase0/structural_programs.h"
#include "support/memory_ceiling.h"

namespace tavrine::check {
namespace {

using structural::closureRecursion;

TEST(StackBound, DeepRecursionThroughClosuresEndsWithinMemory) {
  // Before the bound this held 4096 calls of 200 nested expressions each
  // on the stack, over 600 MB.
  auto got = tavrine::testing::underMemoryCeiling(size_t{512} << 20, [] {
    std::string out;
    for (const std::string& line : testing::checkLines({{"main.tvn", closureRecursion(200, 100000)}}))
      out += line + "\n";
    return out;
  });
  ASSERT_TRUE(got);
  EXPECT_NE(got->find("S0006 evaluation exceeded 134217728 bytes of stack"), std::string::npos) << *got;
}

}  // namespace
}  // namespace tavrine::check
