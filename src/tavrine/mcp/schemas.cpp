/*
 * Describes the offered tools to clients and checks values against those descriptions. Both sides
 * read the same registry rows, so the input schema a client sees and the one its arguments are
 * checked against come from the same input() function. Argument and result checks end in
 * validateMCPSchemaValue, which recurses through objects and arrays, lengthens a path such as
 * $arguments.edits[0] on the way down, and returns the first mismatch it finds.
 */
#include "tavrine/mcp/schemas.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "support/quote.h"
#include "tavrine/mcp/registry.h"
#include "tavrine/mcp/schema_words.h"

namespace tavrine::mcp {

namespace {

bool isNumber(const Json& v) { return v.isInt() || v.isFloat(); }
double numberOf(const Json& v) { return v.isInt() ? static_cast<double>(v.asInt()) : v.asFloat(); }
// A float with no fraction counts as an integer, so 3.0 passes and 3.5 does not.
bool isInteger(const Json& v) {
  if (v.isInt()) return true;
  if (!v.isFloat()) return false;
  const double x = v.asFloat();
  // The range is that of int64_t. The upper bound is 2^63 itself and therefore excluded, since the
  // largest int64_t, 2^63 - 1, has no exact double.
  return std::isfinite(x) && x == std::trunc(x) && x >= -9223372036854775808.0 && x < 9223372036854775808.0;
}
// Bounds compare exactly for two integers and as floating point otherwise.
int compareNumbers(const Json& a, const Json& b) {
  // As doubles, 9007199254740992 and 9007199254740993 would be equal, so two integers never go
  // through numberOf.
  if (a.isInt() && b.isInt()) return a.asInt() < b.asInt() ? -1 : a.asInt() > b.asInt() ? 1 : 0;
  const double x = numberOf(a), y = numberOf(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

// Compares the compact encodings, which covers nested values too. A value that cannot be encoded
// equals nothing.
bool jsonEquals(const Json& a, const Json& b) {
  auto x = encodeCompact(a), y = encodeCompact(b);
  return x && y && *x == *y;
}

}  // namespace

Json mcpToolOutputSchema(std::string_view name) {
  JsonMembers properties{{"ok", schema::boolean()}};
  // An unknown name is no error here: its schema simply has "ok" alone.
  if (const ToolRow* tool = findMCPTool(name)) {
    for (const ToolOutputMember& m : tool->output) {
      // The first empty name ends the row's members; entries after it are not read.
      if (m.name.empty()) break;
      properties.emplace(std::string(m.name), schema::type(m.type));
    }
  }
  return jsonObject({{"additionalProperties", jsonBool(true)},
                     {"properties", jsonObject(std::move(properties))},
                     {"required", schema::textList({"ok"})},
                     {"type", jsonText("object")}});
}

std::vector<Json> toolDefinitions(const Config& config) {
  std::vector<Json> definitions;
  for (const ToolRow& t : mcpTools()) {
    // validateToolArguments applies the same test, so a tool left out of the list is also refused
    // when called by name.
    if (!toolOffered(config, t)) continue;
    definitions.push_back(jsonObject({
        {"annotations", jsonObject({{"destructiveHint", jsonBool(t.destructive)},
                                    {"idempotentHint", jsonBool(t.idempotent)},
                                    {"openWorldHint", jsonBool(false)},
                                    {"readOnlyHint", jsonBool(t.readOnly)}})},
        {"description", jsonText(std::string(t.description))},
        {"inputSchema", t.input()},
        {"name", jsonText(std::string(t.name))},
        {"outputSchema", mcpToolOutputSchema(t.name)},
        {"title", jsonText(std::string(t.title))},
    }));
  }
  return definitions;  // the rows are in ascending byte order of the names
}

// Checks the type first, then the enum, then bounds, members or elements. The later steps use
// asMap and asList without a null test because the type check has already settled them.
Result<void> validateMCPSchemaValue(const Json& value, const Json& schema, const std::string& path) {
  const Json* typeMember = member(schema, "type");
  // A schema whose type is absent or not a text leaves kind empty, which ends in the refusal for
  // unsupported types.
  const std::string kind(typeMember && textOf(*typeMember) ? *textOf(*typeMember) : std::string_view());
  bool matches = false;
  if (kind == "array") matches = value::asList(value) != nullptr;
  else if (kind == "object") matches = value::asMap(value) != nullptr;
  else if (kind == "string") matches = textOf(value).has_value();
  else if (kind == "boolean") matches = value.isBool();
  else if (kind == "number") matches = isNumber(value);
  else if (kind == "integer") matches = isInteger(value);
  else return fail(fmt::format("{} uses unsupported schema type {}", path, quote(kind)));
  if (!matches) return fail(fmt::format("{} must be {}", path, kind));

  if (const Json* allowed = member(schema, "enum")) {
    const value::List* items = value::asList(*allowed);
    // Stays false when the enum is not a list, so such a schema allows no value.
    bool found = false;
    if (items) {
      // When all allowed values are texts they are compared directly, and a value that is not a
      // text matches none. A mixed list falls back to comparing encodings.
      bool allTexts = std::all_of(items->items.begin(), items->items.end(),
                                  [](const Json& v) { return textOf(v).has_value(); });
      for (const Json& item : items->items) {
        if (allTexts ? (textOf(value) && *textOf(value) == *textOf(item)) : jsonEquals(value, item)) {
          found = true;
          break;
        }
      }
    }
    if (!found) return fail(fmt::format("{} is not an allowed value", path));
  }
  // Both bounds are inclusive: a minimum of 1 accepts 1. A bound that is not a number is ignored.
  if (isNumber(value)) {
    const Json* minimum = member(schema, "minimum");
    if (minimum && isNumber(*minimum) && compareNumbers(value, *minimum) < 0)
      return fail(fmt::format("{} is below its minimum", path));
    const Json* maximum = member(schema, "maximum");
    if (maximum && isNumber(*maximum) && compareNumbers(value, *maximum) > 0)
      return fail(fmt::format("{} is above its maximum", path));
  }
  if (kind == "object") {
    const value::Map* object = value::asMap(value);
    if (const Json* required = member(schema, "required")) {
      if (const value::List* names = value::asList(*required)) {
        for (const Json& n : names->items) {
          auto name = textOf(n);
          if (name && !object->find(*name)) return fail(fmt::format("{}.{} is required", path, *name));
        }
      }
    }
    // Unlisted members are judged only inside this branch, so additionalProperties has effect only
    // beside properties; object() writes both.
    if (const Json* properties = member(schema, "properties")) {
      const value::Map* props = value::asMap(*properties);
      const Json* additional = member(schema, "additionalProperties");
      // A member's own schema wins, then additionalProperties as a schema for the rest, then its
      // false as a refusal. In the remaining cases the member is accepted unchecked.
      for (const auto& [name, v] : object->entries) {
        const Json* propertySchema = props ? props->find(name) : nullptr;
        if (propertySchema) {
          if (auto r = validateMCPSchemaValue(v, *propertySchema, path + "." + name); !r) return r;
        } else if (additional && value::asMap(*additional)) {
          if (auto r = validateMCPSchemaValue(v, *additional, path + "." + name); !r) return r;
        } else if (additional && additional->isBool() && !additional->asBool()) {
          return fail(fmt::format("{}.{} is not allowed", path, name));
        }
      }
    }
  }
  if (kind == "array") {
    // Without an items schema the elements may be anything.
    if (const Json* items = member(schema, "items")) {
      const value::List* elements = value::asList(value);
      for (size_t i = 0; i < elements->items.size(); ++i)
        if (auto r = validateMCPSchemaValue(elements->items[i], *items, fmt::format("{}[{}]", path, i)); !r) return r;
    }
  }
  return {};
}

Result<void> validateToolArguments(const Config& config, std::string_view name, const Json* arguments) {
  const ToolRow* tool = findMCPTool(name);
  // An unknown tool and one withheld by the configuration get the same message.
  if (!tool || !toolOffered(config, *tool))
    return fail(fmt::format("tool {} is not available", quote(name)));
  // Absent or null arguments count as an empty object, so a tool that requires nothing can be
  // called without any. This local must outlive the reference below.
  const Json empty = jsonObject();
  const Json& value = arguments && !arguments->isNil() ? *arguments : empty;
  return validateMCPSchemaValue(value, tool->input(), "$arguments");
}

// The value is encoded and parsed back first, so the check sees what a client would read from the
// wire, and a value that cannot be encoded is reported as an error.
Result<void> validateMCPToolOutput(std::string_view name, const Json& value) {
  auto encoded = encodeCompact(value);
  if (!encoded) return std::unexpected(encoded.error());
  auto decoded = parseJson(*encoded);
  if (!decoded) return std::unexpected(decoded.error());
  return validateMCPSchemaValue(*decoded, mcpToolOutputSchema(name), "$result");
}

}  // namespace tavrine::mcp
