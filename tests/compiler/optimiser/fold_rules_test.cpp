#include "compiler/optimiser/fold_rules.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavrine::compiler {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Folding computes what the machine computes, and declines exactly where
// the machine would report an error, so no error is folded away.
TEST(FoldRules, IntOperationsFoldAsTheMachineComputesThem) {
  const struct {
    int64_t x, y;
    uint8_t code;
    std::optional<int64_t> integer;
    std::optional<bool> boolean;
  } cases[] = {
      {kMax, 1, 0, std::nullopt, std::nullopt},   // add overflows
      {kMin, kMax, 0, -1, std::nullopt},
      {kMin, 1, 1, std::nullopt, std::nullopt},   // subtract overflows
      {kMin, -1, 2, std::nullopt, std::nullopt},  // multiply overflows
      {-7, 2, 3, -3, std::nullopt},               // division truncates
      {kMin, -1, 3, std::nullopt, std::nullopt},
      {1, 0, 3, std::nullopt, std::nullopt},
      {-7, 2, 4, -1, std::nullopt},               // the dividend's sign
      {kMin, -1, 4, 0, std::nullopt},
      {7, 0, 4, std::nullopt, std::nullopt},
      {3, 3, 5, std::nullopt, true},
      {2, 3, 6, std::nullopt, true},
      {3, 3, 7, std::nullopt, true},
      {3, 3, 8, std::nullopt, false},
      {1, 1, 9, std::nullopt, std::nullopt},      // no such operation
  };
  for (const auto& c : cases) {
    auto folded = foldIntBinaryConstant(c.x, c.y, c.code);
    const std::string shown = std::to_string(c.x) + " op" + std::to_string(c.code) + " " + std::to_string(c.y);
    if (c.integer) {
      ASSERT_TRUE(folded && folded->Kind == bytecode::ConstantKind::Int) << shown;
      EXPECT_EQ(folded->Int, *c.integer) << shown;
    } else if (c.boolean) {
      ASSERT_TRUE(folded && folded->Kind == bytecode::ConstantKind::Bool) << shown;
      EXPECT_EQ(folded->Bool, *c.boolean) << shown;
    } else {
      EXPECT_FALSE(folded) << shown;
    }
  }
}

}  // namespace
}  // namespace tavrine::compiler
