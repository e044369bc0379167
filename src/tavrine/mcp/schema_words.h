// The words the tools' schemas are written in: the small subset of JSON
// Schema that the argument and result checks understand.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "tavrine/mcp/json.h"

namespace tavrine::mcp::schema {

Json type(std::string_view name);
Json text();
Json boolean();
Json integer(std::optional<int64_t> minimum = {}, std::optional<int64_t> maximum = {});
Json listOf(Json items);
Json textEnum(std::initializer_list<std::string_view> values);
Json textList(std::initializer_list<std::string_view> names);
// An input object: its properties, no others, and the required ones.
Json object(JsonMembers properties, std::initializer_list<std::string_view> required = {});

}  // namespace tavrine::mcp::schema
