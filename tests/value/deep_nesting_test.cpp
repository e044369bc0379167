// A value nested a million levels deep must convert, compare, print and
// free without touching the C++ stack's limit.
#include <gtest/gtest.h>

#include "helpers.h"
#include "value/dicts.h"
#include "value/display.h"
#include "value/public_values.h"
#include "value/registers.h"
#include "value/strings.h"

namespace tavrine::value {
namespace {

using namespace testing;

constexpr int kDepth = 1'000'000;

Value deepList(int depth, Value innermost) {
  Value v = std::move(innermost);
  for (int i = 0; i < depth; ++i) v = makeList({std::move(v)});
  return v;
}

TEST(DeepNesting, ListsCompareDisplayAndEncode) {
  Value a = deepList(kDepth, I(1));
  Value b = deepList(kDepth, I(1));
  Value c = deepList(kDepth, I(2));
  EXPECT_TRUE(runtimeValuesEqual(a, b));
  EXPECT_FALSE(runtimeValuesEqual(a, c));

  std::string text = Display(a);
  ASSERT_EQ(text.size(), 2u * kDepth + 1);
  EXPECT_EQ(text.substr(kDepth - 2, 5), "[[1]]");

  Value json = jsonValue(a);
  auto encoded = marshalJSONRegister(json);
  ASSERT_TRUE(encoded) << encoded.error().message;
  EXPECT_EQ(encoded->size(), 2u * kDepth + 1);
  EXPECT_EQ(*encoded, text);
}

TEST(DeepNesting, DictionariesMaterialiseAndShare) {
  auto inner = make<DictValue>(1);
  inner->put("leaf", I(1));
  Value v = Value::object(std::move(inner));
  for (int i = 0; i < kDepth; ++i) {
    auto d = make<DictValue>(1);
    d->put("x", std::move(v));
    v = Value::object(std::move(d));
  }
  Value plain = materialize(v);
  ASSERT_TRUE(plain.is(ObjectKind::Map));
  const Value* x = asMap(plain)->find("x");
  ASSERT_TRUE(x && x->is(ObjectKind::Map));
  Value pub = publicRegisterValue(v);
  EXPECT_TRUE(runtimeValuesEqual(pub, plain));
  v.object()->makeShared();
  EXPECT_EQ(v.object()->counting(), Object::Counting::Shared);
  // Destruction of v, plain and pub happens here, iteratively.
}

// A tree of a variant whose node holds its children in a list, a million
// nodes deep on one side with a shared leaf on the other: it is made and
// freed node by node, in constant stack.
TEST(DeepNesting, VariantTreesFree) {
  const VariantCase* leafCase = internVariantCase("deep.trees::Tree", "Leaf");
  const VariantCase* nodeCase = internVariantCase("deep.trees::Tree", "Node");
  ASSERT_TRUE(leafCase && nodeCase);
  Value tree = bareVariant(*leafCase);
  for (int i = 0; i < kDepth; ++i)
    tree = Value::object(make<Variant>(*nodeCase, makeList({std::move(tree), bareVariant(*leafCase)})));
  Value kept = tree;
  tree = Value();
  ASSERT_TRUE(kept.is(ObjectKind::Variant));
  EXPECT_EQ(kept.as<Variant>()->caseName, "Node");
  kept = Value();  // the last holder: the whole tree is freed here
  EXPECT_TRUE(kept.isNil());
}

}  // namespace
}  // namespace tavrine::value
