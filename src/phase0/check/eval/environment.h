// An evaluation environment: a String-keyed table of runtime values.
//
// Every scope that binds names works on its own copy of the environment it
// was given and adds its bindings there; an environment a closure or an
// inner scope may have seen is never changed. Hidden entries (the current
// module, async, update, render key, hygienic bindings) live under keys that
// begin with a NUL byte (session/session.h).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "value/value.h"

namespace tavrine::phase0 {

class Env {
 public:
  // The value bound to `key`, or null.
  const value::Value* find(std::string_view key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
  }
  bool contains(std::string_view key) const { return entries_.find(key) != entries_.end(); }
  // Binds `key`, replacing an earlier binding of it.
  void set(std::string_view key, value::Value v) { entries_.insert_or_assign(std::string(key), std::move(v)); }
  size_t size() const { return entries_.size(); }
  // Entries in key order.
  void forEach(const std::function<void(const std::string&, const value::Value&)>& visit) const {
    for (const auto& [k, v] : entries_) visit(k, v);
  }

 private:
  std::map<std::string, value::Value, std::less<>> entries_;
};

}  // namespace tavrine::phase0
