// Int arithmetic and comparison with both operands Int and no overflow:
// what the builtin gives, without its general road. The commonest calls of
// the walk and the session bytecode take it; any other operands, and every
// overflow, go to the builtin itself, which reports them.
#pragma once

#include <cstdint>
#include <optional>

#include "phase0/builtin_names.h"
#include "value/value.h"

namespace tavrine::check {

using namespace tavrine::phase0;

// What an Int step of `id` on `x` and `y` gives: an Int or a Bool (0 or 1)
// in `r`, or None for an overflow or a builtin that is none of these.
enum class IntStepKind : uint8_t { None, Int, Bool };

[[gnu::always_inline]] inline IntStepKind intBuiltinStep(BuiltinId id, int64_t x, int64_t y, int64_t& r) {
  // A counter's step and a loop's or a recursion's test, the commonest by
  // far, each a compare before the table jump the others take.
  if (id == BuiltinId::Subtract) return __builtin_sub_overflow(x, y, &r) ? IntStepKind::None : IntStepKind::Int;
  if (id == BuiltinId::Less) {
    r = x < y;
    return IntStepKind::Bool;
  }
  if (id == BuiltinId::Add) return __builtin_add_overflow(x, y, &r) ? IntStepKind::None : IntStepKind::Int;
  switch (id) {
    case BuiltinId::Add: return __builtin_add_overflow(x, y, &r) ? IntStepKind::None : IntStepKind::Int;
    case BuiltinId::Subtract: return __builtin_sub_overflow(x, y, &r) ? IntStepKind::None : IntStepKind::Int;
    case BuiltinId::Multiply: return __builtin_mul_overflow(x, y, &r) ? IntStepKind::None : IntStepKind::Int;
    case BuiltinId::Less: r = x < y; return IntStepKind::Bool;
    case BuiltinId::Greater: r = x > y; return IntStepKind::Bool;
    case BuiltinId::LessEqual: r = x <= y; return IntStepKind::Bool;
    case BuiltinId::GreaterEqual: r = x >= y; return IntStepKind::Bool;
    case BuiltinId::Equal: r = x == y; return IntStepKind::Bool;
    case BuiltinId::NotEqual: r = x != y; return IntStepKind::Bool;
    default: return IntStepKind::None;
  }
}

[[gnu::always_inline]] inline std::optional<value::Value> intBuiltinResult(BuiltinId id, const value::Value& a,
                                                                         const value::Value& b) {
  if (!a.isInt() || !b.isInt()) return std::nullopt;
  int64_t r = 0;
  switch (intBuiltinStep(id, a.asInt(), b.asInt(), r)) {
    case IntStepKind::Int: return value::Value::integer(r);
    case IntStepKind::Bool: return value::Value::boolean(r != 0);
    case IntStepKind::None: break;
  }
  return std::nullopt;
}

}  // namespace tavrine::check
