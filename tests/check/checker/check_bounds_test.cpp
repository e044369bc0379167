// Programs whose types grow with every call end in bounded time and memory:
// a chain of functions each wrapping the previous one's result in a vector
// checks once per function (and, checked in call order, ends at the bound on
// how deeply types nest), and a chain whose types double at every call ends
// at the bound on a check's steps with one diagnostic at the call.
#include <gtest/gtest.h>

#include <string>

#include "check/session_fixture.h"
#include "phase0/structural_programs.h"
#include "support/memory_ceiling.h"

namespace tavrine::check {
namespace {

using structural::functionChain;
using structural::paddedFunctionChain;
using structural::unannotatedChain;
using structural::unannotatedRing;
using structural::unannotatedTree;
using structural::unknownNames;
using structural::wideningChain;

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
  // paths); the second filled memory and aborted (its types nest 2^12
  // deep, so the bound on nesting now meets it before the bound on steps).
  const std::vector<GrowthCase> cases = {
      {"a vector chain of 60", functionChain(60, false), ""},
      {"a doubling chain of 12", functionChain(12, true),
       "main.tvn:4:6 S0006 checking exceeded 100 nested type levels at a call of d0\n"},
      // 2^16 distinct calls whose types nest at most 16 deep.
      {"a widening chain of 16", wideningChain(16),
       "main.tvn:6:14 S0006 checking exceeded 200000 steps at a call of e01\n"},
      // Checked in call order, each function's type is one level deeper
      // than the last's, and each copy of it cost the square of its depth:
      // 300 functions filled 3 GB and aborted.
      {"a vector chain of 90 in call order", paddedFunctionChain(90), ""},
      {"a vector chain of 300 in call order", paddedFunctionChain(300),
       "main.tvn:206:4 S0006 checking exceeded 100 nested type levels at a call of d101\n"},
      // Each walk of a body inside the last copied the whole chain of walks
      // around it: 4,096 functions took 1 GB and 8,192 aborted.
      {"a chain of 8192 functions without types", unannotatedChain(8192, false), ""},
      {"a chain of 4096 functions without types, each calling the next twice", unannotatedChain(4096, true), ""},
      {"a ring of 4096 functions without types", unannotatedRing(4096), ""},
      {"a tree of 8191 functions without types", unannotatedTree(8191), ""},
      // Each walk inside the last holds its frames until the innermost ends.
      {"a chain of 10001 functions without types", unannotatedChain(10001, false),
       "main.tvn:20000:5 S0006 checking exceeded 10000 nested calls at a call of r10000\n"},
  };
  for (const GrowthCase& c : cases) {
    auto got = tavrine::testing::underMemoryCeiling(size_t{512} << 20, [&] { return checked(c.text); });
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(*got, c.expected) << c.what;
  }
}

// Every search for a suggestion went through all the module's names: 8,000
// functions each naming an unknown one took 40 s. Each function's
// diagnostic is its own, with the suggestion the names around it give.
TEST(CheckBounds, ManyUnknownNamesEachGetTheirSuggestion) {
  auto got = tavrine::testing::underMemoryCeiling(size_t{512} << 20, [] { return checked(unknownNames(8000)); });
  ASSERT_TRUE(got);
  std::vector<std::string> lines;
  for (size_t at = 0, next; at < got->size(); at = next + 1) {
    next = got->find('\n', at);
    lines.push_back(got->substr(at, next - at));
  }
  ASSERT_EQ(lines.size(), 8000u);
  // g0 is one letter from f0 alone; g1 is as near f1 as the view tag h1.
  EXPECT_EQ(lines[0], "main.tvn:2:8 S0001 unknown name g0; did you mean f0?");
  EXPECT_EQ(lines[1], "main.tvn:4:8 S0001 unknown name g1");
  EXPECT_EQ(lines[7999], "main.tvn:16000:8 S0001 unknown name g7999; did you mean f7999?");
}

}  // namespace
}  // namespace tavrine::check
