/*
 * Checks that the name of a dynamic tag, the kind name of a value and the tag test agree with one
 * another. One test runs a value of each listed kind against every tag number; the other covers
 * names alone, including numbers past the last tag.
 */
#include "value/dynamic_tag.h"

#include <gtest/gtest.h>

#include "helpers.h"
#include "value/kind_names.h"
#include "value/registers.h"

namespace tavrine::value {
namespace {

using namespace testing;

// Each tag's name is the kind name of the values the machine's tag test
// accepts for it, and no other tag accepts them.
TEST(DynamicTag, NamesAgreeWithTheTagTest) {
  const struct {
    DynamicTag tag;
    Value value;
  } cases[] = {
      {DynamicTag::Nil, Value::nil()},
      {DynamicTag::Bool, Value::boolean(true)},
      {DynamicTag::Int, Value::integer(-3)},
      {DynamicTag::Float, Value::floating(0.5)},
      {DynamicTag::String, S("text")},
      {DynamicTag::Vector, L({Value::integer(1)})},
      {DynamicTag::Dict, M({{"k", Value::integer(1)}})},
  };
  for (const auto& c : cases) {
    const auto tag = static_cast<uint8_t>(c.tag);
    EXPECT_EQ(dynamicTagName(tag), kindName(c.value)) << int(tag);
    // Each value is tried with every tag from 0 to kLastDynamicTag, so an Int that also passed as
    // Float would fail here.
    for (uint8_t other = 0; other <= kLastDynamicTag; ++other)
      EXPECT_EQ(dynamicValueHasTag(c.value, other), other == tag) << dynamicTagName(tag) << " as " << int(other);
  }
}

TEST(DynamicTag, NamesOutsideTheTableAreUnknown) {
  EXPECT_EQ(dynamicTagName(static_cast<uint8_t>(DynamicTag::Terminal)), "Terminal");
  EXPECT_EQ(dynamicTagName(static_cast<uint8_t>(DynamicTag::Function)), "Function");
  for (int tag : {kLastDynamicTag + 1, 128, 255}) EXPECT_EQ(dynamicTagName(static_cast<uint8_t>(tag)), "unknown");
}

}  // namespace
}  // namespace tavrine::value
