// A constant whose evaluation recurses through closures, each call nesting
// its own expressions, ends at the bound on the evaluation's stack before
// the bound on nested calls: in a fraction of the memory it took.
#include <gtest/gtest.h>

#include <string>

#include "phase0/check/session_fixture.h"
#include "support/memory_ceiling.h"

namespace tavrine::phase0 {
namespace {

// `go` calls itself through a closure `calls` times, inside `nesting`
// nested additions; the match keeps it on the walk.
std::string closureRecursion(int nesting, int calls) {
  std::string expression = "(self self (- n 1) g)";
  for (int i = 0; i < nesting; ++i) expression = "(+ 0 " + expression + ")";
  return "variant Go\n  More\ndef go [self n g]\n  match g\n    More\n      if (= n 0)\n        0\n        + 1 " +
         expression + "\ndef start []\n  let f\n    fn [s k g]\n      go s k g\n  go f " + std::to_string(calls) +
         " More\nconst deep (start)\ndef main []\n  deep\n";
}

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
}  // namespace tavrine::phase0
