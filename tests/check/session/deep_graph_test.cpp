// A chain of a hundred thousand imports: loaded on the loader's own stack,
// in the same order and with the same first failure as a recursive walk.
#include <gtest/gtest.h>

#include "check/session_fixture.h"

namespace tavrine::check {
namespace {

constexpr int kChain = 100'000;

// m0 imports m1, which imports m2, ...; the last module's text is `last`.
// The chain is made once; each test sets its own last module.
const testing::Files& chain(const std::string& last) {
  static testing::Files files = [] {
    testing::Files made;
    for (int i = 0; i + 1 < kChain; ++i)
      made.emplace_hint(made.end(), "m" + std::to_string(i) + ".tvn", "use \"m" + std::to_string(i + 1) + "\"\n");
    return made;
  }();
  files["m" + std::to_string(kChain - 1) + ".tvn"] = last;
  return files;
}

TEST(DeepGraph, AHundredThousandModulesLoadInImportOrderAndMakeASession) {
  auto graph = loadModuleGraph("m0.tvn", chain("def f [x]\n  x\n"));
  ASSERT_TRUE(graph.has_value());
  ASSERT_EQ(graph->units.size(), static_cast<size_t>(kChain));
  EXPECT_EQ(graph->units.front().name, "m" + std::to_string(kChain - 1) + ".tvn");
  EXPECT_EQ(graph->units.back().name, "m0.tvn");
  EXPECT_TRUE(graph->units[kChain / 2].runtime);
  auto built = newSession(std::move(graph->units), graph->entrySpan, graph->entry, graph->sources, false, {});
  ASSERT_TRUE(built.session);
  EXPECT_EQ(built.session->moduleImports.size(), static_cast<size_t>(kChain));
  EXPECT_TRUE(built.session->functions.count("m" + std::to_string(kChain - 1) + ".tvn::f"));
}

TEST(DeepGraph, TheFirstFailureAtTheBottomOfTheChain) {
  EXPECT_EQ(testing::checkLines(chain("use \"missing\"\n"), "m0.tvn"),
            std::vector<std::string>{":1:5 S0008 module not found: missing.tvn"});
  // The cycle closes in the last module of the chain, where it is placed.
  EXPECT_EQ(testing::checkLines(chain("use \"m0\"\n"), "m0.tvn"),
            std::vector<std::string>{"m" + std::to_string(kChain - 1) + ".tvn:1:5 S0009 module cycle includes m0.tvn"});
}

}  // namespace
}  // namespace tavrine::check
