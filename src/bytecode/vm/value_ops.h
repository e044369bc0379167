// What the instructions need of values beyond the value layer's own
// operations (display, conversions, number comparison, type names and JSON
// live in `value/`): value equality with its task rule, white-space
// trimming and the public JSON form written into a caller's writer.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "bytecode/vm/machine_values.h"
#include "support/json_writer.h"
#include "value/collection.h"
#include "value/limits.h"
#include "value/plain.h"

namespace tavrine::bytecode::vm {

inline constexpr size_t kStringLimit = static_cast<size_t>(value::kStringLimit);
inline constexpr size_t kCollectionLimit = static_cast<size_t>(value::kCollectionLimit);

// The text of a String register, if it holds one.
inline const value::String* stringOf(const Value& v) { return value::asString(v); }

// The text of a String register or a source-token string.
inline bool textOf(const Value& v, std::string_view& out) {
  if (const value::String* s = value::asString(v)) [[likely]] {
    out = s->text();
    return true;
  }
  std::optional<std::string_view> text = value::stringValue(v);
  if (text) out = *text;
  return text.has_value();
}

// EQUAL_VALUE: scalars without conversion, everything else structurally.
bool valuesEqual(const Value& a, const Value& b);


// The public form of a register written with `w` (records as maps, variants
// with "case" and "value", functions and tasks as empty objects).
void writePublicJson(json::Writer& w, const Value& v);

}  // namespace tavrine::bytecode::vm
