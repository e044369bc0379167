// Display and string conversion of values.
#pragma once

#include <string>
#include <string_view>

#include "value/value.h"

namespace tavrine::value {

class Map;
class DictValue;
class Record;

std::string Display(const Value& value);
void appendDisplay(std::string& out, const Value& value);
// A String's own text; every other value as Display ("<unsupported value>"
// for forms without one, such as lazy JSON and ray frames).
std::string stringifyValue(const Value& value);
// stringifyValue of a register, formatting scalars from the payload.
std::string stringifyRegisterValue(const Value& reg);
// prefix + "{:key value ...}" with keys in byte order.
std::string displayFields(std::string_view prefix, const Map& fields);
std::string displayRegisterFields(std::string_view prefix, const Value& dictOrRecord);

}  // namespace tavrine::value
