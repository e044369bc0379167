// Small builders of runtime values for the evaluator's tests.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "check/eval/values.h"
#include "value/helpers.h"
#include "value/plain.h"
#include "value/records.h"
#include "value/value.h"

namespace tavrine::check::testvalues {

using value::Value;

using value::testing::B;
using value::testing::D;
using value::testing::F;
using value::testing::I;
using value::testing::Nil;
using value::testing::S;
using value::testing::V;
// The type is the full stored name with its generic arguments, as in geo.tvn::Box<Int>. Fields may
// be listed in any order, because the texts under test sort them by name.
inline Value R(std::string type, std::initializer_list<std::pair<std::string, Value>> fields) {
  return value::testing::record(std::move(type), fields);
}
inline Value Case(std::string type, std::string name) { return value::testing::variant(std::move(type), std::move(name)); }
inline Value Case(std::string type, std::string name, Value payload) {
  return value::testing::variant(std::move(type), std::move(name), std::move(payload));
}
// Sets the kind and arguments by hand, so a test gets a task value without evaluating an async
// call.
inline Value Task(std::string kind, std::vector<Value> args = {}) {
  auto t = value::make<TaskValue>();
  t->kind = std::move(kind);
  t->args = std::move(args);
  return Value::object(std::move(t));
}
inline Value Fn(std::string name) {
  auto f = value::make<FunctionValue>();
  f->name = std::move(name);
  return Value::object(std::move(f));
}
// `depth` Vectors nested around `inner`.
inline Value Nested(size_t depth, Value inner) {
  Value v = std::move(inner);
  // Each pass adds one Vector: Nested(3, I(1)) gives [[[1]]], and depth 0 returns inner unchanged.
  // Looping rather than recursing keeps the builder itself off the native stack at depths like
  // 20000.
  for (size_t i = 0; i < depth; ++i) v = value::makeList({std::move(v)});
  return v;
}

}  // namespace tavrine::check::testvalues
