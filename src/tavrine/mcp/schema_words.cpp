/*
 * Builds schema fragments as ordinary Json values that nest into one another: finished property
 * schemas go into object(), and both object() and textEnum() take their name lists from
 * textList().
 */
#include "tavrine/mcp/schema_words.h"

#include <string>
#include <utility>
#include <vector>

namespace tavrine::mcp::schema {

Json type(std::string_view name) { return jsonObject({{"type", jsonText(std::string(name))}}); }
Json text() { return type("string"); }
Json boolean() { return type("boolean"); }

// A bound that is not given is left out, so integer(1) has a minimum of 1 and no maximum.
Json integer(std::optional<int64_t> minimum, std::optional<int64_t> maximum) {
  JsonMembers m{{"type", jsonText("integer")}};
  if (minimum) m.emplace("minimum", jsonInt(*minimum));
  if (maximum) m.emplace("maximum", jsonInt(*maximum));
  return jsonObject(std::move(m));
}

Json listOf(Json items) { return jsonObject({{"items", std::move(items)}, {"type", jsonText("array")}}); }

Json textEnum(std::initializer_list<std::string_view> values) {
  return jsonObject({{"enum", textList(values)}, {"type", jsonText("string")}});
}

Json textList(std::initializer_list<std::string_view> names) {
  std::vector<Json> items;
  for (auto n : names) items.push_back(jsonText(std::string(n)));
  return jsonList(std::move(items));
}

Json object(JsonMembers properties, std::initializer_list<std::string_view> required) {
  JsonMembers m{{"additionalProperties", jsonBool(false)},
                {"properties", jsonObject(std::move(properties))},
                {"type", jsonText("object")}};
  // Without this member validateMCPSchemaValue demands no property, so an empty list need not be
  // written.
  if (required.size() != 0) m.emplace("required", textList(required));
  return jsonObject(std::move(m));
}

}  // namespace tavrine::mcp::schema
