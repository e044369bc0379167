// Display and string conversion of values.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "value/value.h"

namespace tavrine::value {

class Map;
class DictValue;
class Record;

std::string Display(const Value& value);
// appendDisplay that stops once `out` is longer than `limit` bytes; false
// when it stopped (`out` then ends with a prefix of the text).
bool appendDisplayWithin(std::string& out, const Value& value, size_t limit);
void appendDisplay(std::string& out, const Value& value);
// A String's own text; every other value as Display ("<unsupported value>"
// for forms without one, such as lazy JSON and ray frames).
std::string stringifyValue(const Value& value);
// stringifyValue of a register, formatting scalars from the payload.
std::string stringifyRegisterValue(const Value& reg);
// The same, or nothing when the text would be longer than `limit` bytes;
// the walk stops there.
std::optional<std::string> stringifyValueWithin(const Value& value, size_t limit);
std::optional<std::string> stringifyRegisterValueWithin(const Value& reg, size_t limit);
// prefix + "{:key value ...}" with keys in byte order.
std::string displayFields(std::string_view prefix, const Map& fields);
std::string displayRegisterFields(std::string_view prefix, const Value& dictOrRecord);

}  // namespace tavrine::value
