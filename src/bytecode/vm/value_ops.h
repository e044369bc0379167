// Operations on machine values that the instructions share: text forms,
// equality, exact number comparison, conversions, portable type names and
// the JSON forms. Messages are returned, not raised: the caller decides
// whether one ends the run or becomes an `Error` result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bytecode/vm/machine_values.h"
#include "support/error.h"
#include "support/json_writer.h"
#include "value/limits.h"

namespace tavrine::bytecode::vm {

inline constexpr size_t kStringLimit = static_cast<size_t>(value::kStringLimit);
inline constexpr size_t kCollectionLimit = static_cast<size_t>(value::kCollectionLimit);

// The text of a String register, if it holds one.
inline const value::String* stringOf(const Value& v) { return value::asString(v); }

std::string displayValue(const Value& v);   // `Display`
std::string stringifyValue(const Value& v);  // `stringifyRegisterValue`
// The text behind the last "::" (the whole name without one).
std::string_view cutName(std::string_view name);

// -1, 0, 1; `unordered` when a NaN takes part (order 0 then).
int compareIntFloat(int64_t i, double x, bool& unordered);
int compareNumbers(const Value& a, const Value& b, bool& unordered);  // Int or Float each

// EQUAL_VALUE: scalars without conversion, everything else structurally.
bool valuesEqual(const Value& a, const Value& b);

// Conversions; on failure `message` is set.
std::optional<int64_t> convertToInt(const Value& v, std::string& message);
std::optional<double> convertToFloat(const Value& v, std::string& message);
std::optional<int64_t> stringToInt(std::string_view text);
std::optional<double> parseFloatString(std::string_view text);
std::string_view trimSpace(std::string_view text);

std::string portableTypeName(const Value& v);

// Compact JSON text of a value (JSON_STRINGIFY), or the encoder's message.
Result<std::string> jsonText(const Value& v);
// The public JSON form written with `w` (records as maps, variants with
// "case" and "value", functions and tasks as empty objects).
void writePublicJson(json::Writer& w, const Value& v);

}  // namespace tavrine::bytecode::vm
