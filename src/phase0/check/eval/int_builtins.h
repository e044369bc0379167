// Int arithmetic and comparison with both operands Int and no overflow:
// what the builtin gives, without its general road. The commonest calls of
// the walk and the session bytecode take it; any other operands, and every
// overflow, go to the builtin itself, which reports them.
#pragma once

#include <optional>

#include "phase0/builtin_names.h"
#include "value/value.h"

namespace tavrine::phase0 {

inline std::optional<value::Value> intBuiltinResult(BuiltinId id, const value::Value& a, const value::Value& b) {
  if (!a.isInt() || !b.isInt()) return std::nullopt;
  const int64_t x = a.asInt(), y = b.asInt();
  int64_t r = 0;
  switch (id) {
    case BuiltinId::Add:
      if (__builtin_add_overflow(x, y, &r)) return std::nullopt;
      return value::Value::integer(r);
    case BuiltinId::Subtract:
      if (__builtin_sub_overflow(x, y, &r)) return std::nullopt;
      return value::Value::integer(r);
    case BuiltinId::Multiply:
      if (__builtin_mul_overflow(x, y, &r)) return std::nullopt;
      return value::Value::integer(r);
    case BuiltinId::Less: return value::Value::boolean(x < y);
    case BuiltinId::Greater: return value::Value::boolean(x > y);
    case BuiltinId::LessEqual: return value::Value::boolean(x <= y);
    case BuiltinId::GreaterEqual: return value::Value::boolean(x >= y);
    case BuiltinId::Equal: return value::Value::boolean(x == y);
    case BuiltinId::NotEqual: return value::Value::boolean(x != y);
    default: return std::nullopt;
  }
}

}  // namespace tavrine::phase0
