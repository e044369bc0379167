// Environments: copies are independent, lookups see the latest binding, and
// a shared base table is never changed through them.
#include <gtest/gtest.h>

#include <string>

#include "check/eval/environment.h"

namespace tavrine::check {
namespace {

using value::Value;

int64_t intAt(const Env& env, std::string_view key) {
  const Value* v = env.find(key);
  EXPECT_NE(v, nullptr) << key;
  return v ? v->asInt() : -1;
}

TEST(Environment, ACopyTakesLaterBindingsOfItsOwnWithoutChangingTheOriginal) {
  auto base = std::make_shared<Env::Table>();
  base->emplace("f", Value::integer(1));
  base->emplace("g", Value::integer(2));
  Env outer(base);
  outer.set("x", Value::integer(3));

  // Enough bindings that the copy freezes its own list into a table.
  Env inner = outer;
  for (int i = 0; i < 40; ++i) inner.set("v" + std::to_string(i), Value::integer(100 + i));
  inner.set("f", Value::integer(10));  // shadows the base
  inner.set("x", Value::integer(30));  // rebinds a name the copy inherited

  EXPECT_EQ(intAt(inner, "f"), 10);
  EXPECT_EQ(intAt(inner, "g"), 2);
  EXPECT_EQ(intAt(inner, "x"), 30);
  EXPECT_EQ(intAt(inner, "v0"), 100);
  EXPECT_EQ(intAt(inner, "v39"), 139);
  EXPECT_EQ(inner.size(), 43u);  // f, g, x and 40 new names, each once

  EXPECT_EQ(intAt(outer, "f"), 1);
  EXPECT_EQ(intAt(outer, "x"), 3);
  EXPECT_FALSE(outer.contains("v0"));
  EXPECT_EQ(outer.size(), 3u);
  EXPECT_EQ(base->size(), 2u);
  EXPECT_EQ(base->at("f").asInt(), 1);
}

TEST(Environment, ForEachVisitsEachKeyOnceInKeyOrderWithItsLatestValue) {
  auto base = std::make_shared<Env::Table>();
  base->emplace("b", Value::integer(1));
  Env env(base);
  for (int i = 0; i < 20; ++i) env.set("k" + std::to_string(i % 5), Value::integer(i));
  env.set("b", Value::integer(7));
  env.set(std::string_view("\0module", 7), Value::integer(9));
  std::vector<std::pair<std::string, int64_t>> seen;
  env.forEach([&](const std::string& k, const Value& v) { seen.emplace_back(k, v.asInt()); });
  std::vector<std::pair<std::string, int64_t>> want = {
      {std::string("\0module", 7), 9}, {"b", 7}, {"k0", 15}, {"k1", 16}, {"k2", 17}, {"k3", 18}, {"k4", 19}};
  EXPECT_EQ(seen, want);
}

}  // namespace
}  // namespace tavrine::check
