// Small tests the readers of self-hosted answers share.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "value/plain.h"
#include "value/value.h"

namespace tavrine::compiler::bootstrap {

// The text of a String value; nothing for any other kind.
inline std::optional<std::string_view> stringOf(const value::Value& v) {
  if (const value::String* s = value::asString(v)) return s->text();
  return std::nullopt;
}

inline bool nonEmptyString(const value::Value& v) {
  auto s = stringOf(v);
  return s && !s->empty();
}

// A record of exactly `size` elements whose first is the String `tag`.
inline bool taggedRecord(std::span<const value::Value> items, size_t size, std::string_view tag) {
  if (items.size() != size) return false;
  auto first = stringOf(items[0]);
  return first && *first == tag;
}

}  // namespace tavrine::compiler::bootstrap
