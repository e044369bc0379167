// How deep forms may nest, and that nothing recurses without bound: the
// deepest source the reader accepts is walked, copied, matched and made
// hygienic on a small stack, and output nested past the bound is refused.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "expander/expansion_fixture.h"
#include "support/small_stack.h"

namespace tavrine::expander::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kSmallStack = 4 << 20;
#else
constexpr size_t kSmallStack = 512 << 10;
#endif

std::string nested(int levels, const std::string& inner) {
  return std::string(static_cast<size_t>(levels), '(') + inner + std::string(static_cast<size_t>(levels), ')');
}

TEST(DeepNesting, DeepSourceThroughEveryKindOfMacro) {
  tavrine::testing::onStackOf(kSmallStack, [] {
    std::string text =
        "macro t [x]\n  syntax\n    let tmp x\n    keep tmp\n"
        "macro r\n  rules\n    rule [x ...]\n      syntax\n        let y (splice-syntax x)\n        keep y\n";
    const std::string deep = nested(240, "f 1");
    text += "t " + deep + "\n";
    text += "r " + deep + "\n";
    // A block as deep as the reader allows, with an invocation at the bottom.
    std::string block;
    for (int i = 0; i < 200; ++i) block += std::string(static_cast<size_t>(2 * i), ' ') + "g\n";
    block += std::string(400, ' ') + "t " + nested(200, "h") + "\n";
    text += block;
    const expansion e = expandText(text);
    ASSERT_TRUE(e.ok()) << e.error();
    EXPECT_EQ(e.trace.size(), 3u);
  });
}

// Each macro wraps what it is given in thirty groups and hands it on.
std::string wrappers(int macros) {
  std::string text;
  for (int i = 0; i < macros; ++i) {
    const std::string next = i + 1 < macros ? fmt::format("w{}", i + 1) : "done";
    text += fmt::format("macro w{} [x]\n  syntax\n    {} {}\n", i, next, nested(30, "x"));
  }
  return text;
}

TEST(DeepNesting, OutputPastTheBoundIsRefusedAtTheInvocation) {
  tavrine::testing::onStackOf(kSmallStack, [] {
    // A group is two levels (the term and its form): 30 macros nest 1,800
    // levels deep and are accepted; 35 would nest 2,100.
    const expansion within = expandText(wrappers(30) + "w0 1\n");
    EXPECT_TRUE(within.ok()) << within.error();
    const expansion past = expandText(wrappers(35) + "w0 1\n");
    EXPECT_EQ(past.error(), "S0010 main.tvn:106:1: macro expansion exceeded 2000 nesting levels");
  });
}

TEST(DeepNesting, LongInfixChainsAreBounded) {
  auto chain = [](int operands) {
    std::string text = "use \"std/infix\"\nlet total a";
    for (int i = 1; i < operands; ++i) text += " + a";
    return text + "\n";
  };
  EXPECT_TRUE(expandText(chain(900)).ok());
  EXPECT_EQ(expandText(chain(3000)).error(), "S0010 main.tvn:2:1: macro expansion exceeded 2000 nesting levels");
}

}  // namespace
}  // namespace tavrine::expander::testing
