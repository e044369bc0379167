// The JSON values of the agent server: plain values (nil, Bool, Int,
// Float, String, List and Map), whose maps keep their members in ascending
// byte order of their names, which is the order the server writes them in.
// Each value is built and read by one thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/error.h"
#include "value/plain.h"

namespace tavrine::mcp {

using Json = value::Value;
using JsonMembers = value::Map::Entries;

inline Json jsonNull() { return Json(); }
inline Json jsonBool(bool b) { return Json::boolean(b); }
inline Json jsonInt(int64_t n) { return Json::integer(n); }
inline Json jsonText(std::string text) { return value::makeString(std::move(text)); }
inline Json jsonList(std::vector<Json> items = {}) { return value::makeList(std::move(items)); }
inline Json jsonObject(JsonMembers members = {}) { return value::makeMap(std::move(members)); }

// Member `key` of an object, or nothing (also for a value that is no object).
const Json* member(const Json& object, std::string_view key);
// The text of a String value, or nothing.
std::optional<std::string_view> textOf(const Json& v);

// Compact JSON in the wire form: no blanks, "<", ">" and "&" escaped,
// U+2028 and U+2029 escaped, invalid UTF-8 as U+FFFD; members in order.
Result<std::string> encodeCompact(const Json& v);

// One complete JSON text as a plain value (integers as Int, others Float).
Result<Json> parseJson(std::string_view text);

// One message of the wire under the wide number rule: integers outside the
// Int range as the nearest Float, and Floats beyond the range read as nil
// and counted in `outOfRange`, so that the message is refused under its id.
struct ParsedMessage {
  Json value;
  size_t outOfRange = 0;
};
Result<ParsedMessage> parseMessage(std::string_view text);

// The literal of the number reached from a message's top object through
// members named `path` (the last of repeated names), when it is the number
// `value`; nothing otherwise. A number's value does not keep how it was
// written (2^63, 1.50, 1e3), and an id is answered as it was sent.
std::optional<std::string> numberLiteral(std::string_view message, std::initializer_list<std::string_view> path,
                                         const Json& value);

// A request's id: its value, and the JSON text the answers carry and the
// active calls are keyed by, which for a number is its literal as sent.
struct RequestID {
  Json value;
  std::string text = "null";

  RequestID() = default;
  RequestID(Json v);  // NOLINT: any value is an id, written in its compact form
  RequestID(Json v, std::string literal) : value(std::move(v)), text(std::move(literal)) {}
  bool isNil() const { return value.isNil(); }
};

}  // namespace tavrine::mcp
