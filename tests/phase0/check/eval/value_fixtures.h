// Small builders of runtime values for the evaluator's tests.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "phase0/check/eval/values.h"
#include "value/plain.h"
#include "value/records.h"
#include "value/value.h"

namespace tavrine::phase0::testvalues {

using value::Value;

inline Value I(int64_t n) { return Value::integer(n); }
inline Value F(double x) { return Value::floating(x); }
inline Value B(bool b) { return Value::boolean(b); }
inline Value S(std::string s) { return value::makeString(std::move(s)); }
inline Value Nil() { return Value(); }
inline Value V(std::initializer_list<Value> items) { return value::makeList(std::vector<Value>(items)); }
// The key type is const because the entries are handed over in the form of a map's own elements.
inline Value D(std::initializer_list<std::pair<const std::string, Value>> entries) {
  return value::makeMap(value::Map::Entries(entries));
}
// The field count goes to the constructor first, then the fields are put in the order written. The
// record is moved into the Value last, since `r` is empty after that.
inline Value R(std::string type, std::initializer_list<std::pair<std::string, Value>> fields) {
  auto r = value::make<value::Record>(std::move(type), fields.size());
  for (const auto& [k, v] : fields) r->put(k, v);
  return Value::object(std::move(r));
}
// A case without payload has its own constructor call here; it is not written as a payload of
// Nil().
inline Value Case(std::string type, std::string name) {
  return Value::object(value::make<value::Variant>(std::move(type), std::move(name)));
}
inline Value Case(std::string type, std::string name, Value payload) {
  return Value::object(value::make<value::Variant>(std::move(type), std::move(name), std::move(payload)));
}
// Sets the kind and the arguments only; other members keep what construction gave them.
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
  // Builds from the inside out, without recursion: depth 2 around I(1) gives [[1]], and depth 0
  // returns `inner` unchanged.
  for (size_t i = 0; i < depth; ++i) v = value::makeList({std::move(v)});
  return v;
}

}  // namespace tavrine::phase0::testvalues
