// Field checks shared by the transaction and migration parsers.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "value/plain.h"

namespace tavrine::databasecontract {

// The smallest key of `dict` in byte order that is not one of `allowed`.
// The empty key counts as unknown like any other.
inline std::optional<std::string_view> smallestUnknownField(const value::Map& dict,
                                                           const std::array<std::string_view, 3>& allowed) {
  for (const auto& [key, v] : dict.entries) {  // std::map iterates in byte order
    bool known = false;
    for (std::string_view a : allowed) known = known || key == a;
    if (!known) return std::string_view(key);
  }
  return std::nullopt;
}

inline const value::List* vectorField(const value::Map& dict, std::string_view key) {
  const value::Value* v = dict.find(key);
  return v ? value::asList(*v) : nullptr;
}

inline const value::String* stringField(const value::Map& dict, std::string_view key) {
  const value::Value* v = dict.find(key);
  return v ? value::asString(*v) : nullptr;
}

}  // namespace tavrine::databasecontract
