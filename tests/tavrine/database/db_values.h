// Small builders and readers of the values the database handle takes and gives.
#pragma once

#include <string>
#include <vector>

#include "support/error.h"
#include "value/plain.h"

namespace tavrine::database::testing {

using value::Value;

inline Value str(std::string s) { return value::makeString(std::move(s)); }
inline Value vec(std::vector<Value> items = {}) { return value::makeList(std::move(items)); }
inline Value dict(value::Map::Entries e) { return value::makeMap(std::move(e)); }

inline std::string errorOf(const Result<Value>& r) { return r ? "" : r.error().message; }

inline const value::List& listAt(const Value& d, std::string_view key) { return *value::asList(*value::asMap(d)->find(key)); }
inline const value::Map& rowAt(const Value& result, size_t i) { return *value::asMap(listAt(result, "rows").items.at(i)); }
inline int64_t affected(const Value& result) { return value::asMap(result)->find("affected")->asInt(); }
inline std::string text(const Value& v) { return std::string(value::asString(v)->text()); }

inline std::vector<int64_t> ints(const Value& list) {
  std::vector<int64_t> out;
  for (const Value& v : value::asList(list)->items) out.push_back(v.asInt());
  return out;
}

inline Value statement(std::string kind, std::string sql, std::vector<Value> params = {}) {
  return dict({{"kind", str(std::move(kind))}, {"sql", str(std::move(sql))}, {"parameters", vec(std::move(params))}});
}

inline Value migration(int64_t version, std::string name, std::vector<std::string> statements) {
  std::vector<Value> s;
  for (auto& t : statements) s.push_back(str(std::move(t)));
  return dict({{"version", Value::integer(version)}, {"name", str(std::move(name))}, {"statements", vec(std::move(s))}});
}

}  // namespace tavrine::database::testing
