// Small constructors that keep tests of values readable: every package's
// tests build their values with these (I, F, B, S, Nil, V and L for a
// Vector, D and M for a Dict, record and variant).
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "value/plain.h"
#include "value/records.h"

namespace tavrine::value::testing {

inline Value I(int64_t i) { return Value::integer(i); }
inline Value F(double d) { return Value::floating(d); }
inline Value B(bool b) { return Value::boolean(b); }
inline Value S(std::string s) { return makeString(std::move(s)); }
inline Value Nil() { return Value(); }
inline Value V(std::initializer_list<Value> items) { return makeList(std::vector<Value>(items)); }
inline Value V(std::vector<Value> items) { return makeList(std::move(items)); }
inline Value L(std::initializer_list<Value> items) { return V(items); }
// A Dict of entries given in any order; a later entry of a key wins.
inline Value D(std::vector<std::pair<std::string, Value>> entries) {
  Map::Entries m;
  for (auto& [k, v] : entries) m.insert_or_assign(k, v);
  return makeMap(std::move(m));
}
inline Value D(std::initializer_list<std::pair<const std::string, Value>> entries) {
  return D(std::vector<std::pair<std::string, Value>>(entries.begin(), entries.end()));
}
inline Value M(std::initializer_list<std::pair<const std::string, Value>> entries) { return D(entries); }
inline Value record(std::string type, std::initializer_list<std::pair<std::string, Value>> fields) {
  auto r = make<Record>(std::move(type), fields.size());
  for (const auto& [k, v] : fields) r->put(k, v);
  return Value::object(std::move(r));
}
inline Value variant(std::string type, std::string kase) {
  return Value::object(make<Variant>(std::move(type), std::move(kase)));
}
inline Value variant(std::string type, std::string kase, Value payload) {
  return Value::object(make<Variant>(std::move(type), std::move(kase), std::move(payload)));
}

}  // namespace tavrine::value::testing
