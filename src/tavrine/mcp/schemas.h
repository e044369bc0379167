// The tools as tools/list shows them, in the server's mode, and the
// validation of a call's arguments and of a tool's value against the small
// subset of JSON Schema that the schemas are written in (the rows
// themselves are in registry.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "tavrine/mcp/config.h"
#include "tavrine/mcp/json.h"

namespace tavrine::mcp {

// The definitions this server offers, sorted by name.
std::vector<Json> toolDefinitions(const Config& config);

// A tool's output schema: "ok" and its members as properties, only "ok"
// required (a failure's structured content carries "ok" and "error" alone,
// and clients check it against this schema too), other members allowed.
Json mcpToolOutputSchema(std::string_view name);

// Refusals are the messages that go back to the client.
Result<void> validateToolArguments(const Config& config, std::string_view name, const Json* arguments);
Result<void> validateMCPToolOutput(std::string_view name, const Json& value);
Result<void> validateMCPSchemaValue(const Json& value, const Json& schema, const std::string& path);

}  // namespace tavrine::mcp
