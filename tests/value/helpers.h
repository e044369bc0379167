// Small constructors that keep value-layer tests readable.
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
inline Value L(std::initializer_list<Value> items) { return makeList(std::vector<Value>(items)); }
inline Value M(std::initializer_list<std::pair<const std::string, Value>> entries) {
  return makeMap(Map::Entries(entries));
}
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
