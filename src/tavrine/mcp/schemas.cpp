#include "tavrine/mcp/schemas.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "support/quote.h"

namespace tavrine::mcp {

namespace {

Json type(std::string_view t) { return jsonObject({{"type", jsonText(std::string(t))}}); }
Json text() { return type("string"); }
Json boolean() { return type("boolean"); }
Json integer(std::optional<int64_t> minimum = {}, std::optional<int64_t> maximum = {}) {
  JsonMembers m{{"type", jsonText("integer")}};
  if (minimum) m.emplace("minimum", jsonInt(*minimum));
  if (maximum) m.emplace("maximum", jsonInt(*maximum));
  return jsonObject(std::move(m));
}
Json listOf(Json items) { return jsonObject({{"items", std::move(items)}, {"type", jsonText("array")}}); }
Json textEnum(std::initializer_list<std::string_view> values) {
  std::vector<Json> items;
  for (auto v : values) items.push_back(jsonText(std::string(v)));
  return jsonObject({{"enum", jsonList(std::move(items))}, {"type", jsonText("string")}});
}
Json textList(std::initializer_list<std::string_view> names) {
  std::vector<Json> items;
  for (auto n : names) items.push_back(jsonText(std::string(n)));
  return jsonList(std::move(items));
}

// An input object: its properties, no others, and the required ones.
Json objectSchema(JsonMembers properties, std::initializer_list<std::string_view> required = {}) {
  JsonMembers m{{"additionalProperties", jsonBool(false)},
                {"properties", jsonObject(std::move(properties))},
                {"type", jsonText("object")}};
  if (required.size() != 0) m.emplace("required", textList(required));
  return jsonObject(std::move(m));
}

struct Tool {
  std::string_view name, title, description;
  bool readOnly, destructive, idempotent;
};

constexpr Tool kTools[] = {
    {"tavrine_apply_edits", "Apply Tavrine source edits",
     "Atomically apply revision-bound edits, creates, and deletes after optional candidate compilation.", false, false,
     false},
    {"tavrine_check", "Check Tavrine source",
     "Compile a project or unsaved source overlay and return structured diagnostics without writing.", true, false,
     true},
    {"tavrine_docs_search", "Search Tavrine documentation",
     "Search versioned language, standard-library, diagnostic, and example documentation.", true, false, true},
    {"tavrine_format", "Format Tavrine source",
     "Return canonical source and a digest-bound complete-file edit without writing.", true, false, true},
    {"tavrine_project", "Inspect Tavrine project",
     "Return project files, digests, entry point, versions, and revision without compiling or writing.", true, false,
     true},
    {"tavrine_rename_plan", "Plan symbol rename",
     "Return compiler-backed, revision-bound rename edits without writing.", true, false, true},
    {"tavrine_run", "Run Tavrine program",
     "Run a Tavrine entry under the server capability allowlist and return bounded output or a snapshot.", false,
     false, false},
    {"tavrine_symbols", "Inspect Tavrine symbols",
     "Search declarations or inspect hover, definition, references, and inferred information at a byte offset.", true,
     false, true},
    {"tavrine_test", "Run Tavrine tests",
     "Run canonical Tavrine tests without host capabilities and return structured results.", true, false, false},
    {"tavrine_undo_edit", "Undo last MCP edit",
     "Restore the immediately preceding MCP source transaction when files remain unchanged.", false, true, false},
};

bool offered(const Config& config, std::string_view name) {
  if (name == "tavrine_apply_edits" || name == "tavrine_undo_edit") return !config.readOnly;
  if (name == "tavrine_run") return config.allowRun;
  return true;
}

Json inputSchema(std::string_view name) {
  if (name == "tavrine_apply_edits") return mcpApplyEditsSchema();
  if (name == "tavrine_check")
    return objectSchema({{"entry", text()},
                         {"overlays", jsonObject({{"additionalProperties", text()}, {"type", jsonText("object")}})}});
  if (name == "tavrine_docs_search")
    return objectSchema(
        {{"kind", textEnum({"language", "stdlib", "diagnostic", "example"})}, {"limit", integer(1, 20)},
         {"query", text()}},
        {"query"});
  if (name == "tavrine_format")
    return objectSchema({{"content", text()}, {"expectedDigest", text()}, {"path", text()}}, {"path"});
  if (name == "tavrine_project") return objectSchema({});
  if (name == "tavrine_rename_plan")
    return objectSchema({{"newName", text()}, {"offset", integer(0)}, {"path", text()}, {"revision", text()}},
                        {"path", "offset", "newName", "revision"});
  if (name == "tavrine_run") return objectSchema({{"arguments", listOf(text())}, {"entry", text()}}, {"entry"});
  if (name == "tavrine_symbols")
    return objectSchema({{"limit", integer(1, 200)}, {"offset", integer(0)}, {"path", text()}, {"query", text()}});
  if (name == "tavrine_test") return objectSchema({{"failFast", boolean()}, {"filter", text()}, {"path", text()}});
  return objectSchema({{"revision", text()}}, {"revision"});  // tavrine_undo_edit
}

// The members after "ok" of each tool's output, in the order they are
// listed.
std::vector<std::pair<std::string_view, std::string_view>> outputMembers(std::string_view name) {
  if (name == "tavrine_apply_edits")
    return {{"beforeRevision", "string"}, {"revision", "string"}, {"changes", "array"}, {"diagnostics", "array"}};
  if (name == "tavrine_check") return {{"entry", "string"}, {"revision", "string"}, {"diagnostics", "array"}};
  if (name == "tavrine_docs_search") return {{"query", "string"}, {"corpusRevision", "string"}, {"results", "array"}};
  if (name == "tavrine_format") return {{"path", "string"}, {"digest", "string"}};
  if (name == "tavrine_project") return {{"entry", "string"}, {"revision", "string"}, {"files", "array"}};
  if (name == "tavrine_rename_plan") return {{"revision", "string"}, {"edits", "array"}};
  if (name == "tavrine_run")
    return {{"surface", "string"},        {"stdout", "string"},     {"stderr", "string"},
            {"elapsedMillis", "integer"}, {"truncated", "boolean"}, {"diagnostics", "array"}};
  if (name == "tavrine_symbols") return {{"revision", "string"}, {"symbols", "array"}};
  if (name == "tavrine_test")
    return {{"passed", "integer"},  {"failed", "integer"}, {"skipped", "integer"},   {"tests", "array"},
            {"elapsedMillis", "integer"}, {"stdout", "string"}, {"stderr", "string"}, {"truncated", "boolean"},
            {"diagnostics", "array"}};
  if (name == "tavrine_undo_edit") return {{"revision", "string"}, {"changes", "array"}};
  return {};
}

bool isNumber(const Json& v) { return v.isInt() || v.isFloat(); }
double numberOf(const Json& v) { return v.isInt() ? static_cast<double>(v.asInt()) : v.asFloat(); }
bool isInteger(const Json& v) {
  if (v.isInt()) return true;
  if (!v.isFloat()) return false;
  const double x = v.asFloat();
  return std::isfinite(x) && x == std::trunc(x) && x >= -9223372036854775808.0 && x < 9223372036854775808.0;
}
// Bounds compare exactly for two integers and as floating point otherwise.
int compareNumbers(const Json& a, const Json& b) {
  if (a.isInt() && b.isInt()) return a.asInt() < b.asInt() ? -1 : a.asInt() > b.asInt() ? 1 : 0;
  const double x = numberOf(a), y = numberOf(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

bool jsonEquals(const Json& a, const Json& b) {
  auto x = encodeCompact(a), y = encodeCompact(b);
  return x && y && *x == *y;
}

}  // namespace

Json mcpApplyEditsSchema() {
  Json edit = objectSchema({{"end", integer(0)},
                            {"expected", text()},
                            {"path", text()},
                            {"replacement", text()},
                            {"start", integer(0)}},
                           {"path", "start", "end", "expected", "replacement"});
  Json create = objectSchema({{"content", text()}, {"path", text()}}, {"path", "content"});
  Json remove = objectSchema({{"expectedDigest", text()}, {"path", text()}}, {"path", "expectedDigest"});
  return objectSchema({{"checkEntry", text()},
                       {"creates", listOf(std::move(create))},
                       {"deletes", listOf(std::move(remove))},
                       {"edits", listOf(std::move(edit))},
                       {"revision", text()}},
                      {"revision"});
}

Json mcpToolOutputSchema(std::string_view name) {
  JsonMembers properties{{"ok", boolean()}};
  for (auto [member, kind] : outputMembers(name)) properties.emplace(std::string(member), type(kind));
  return jsonObject({{"additionalProperties", jsonBool(true)},
                     {"properties", jsonObject(std::move(properties))},
                     {"required", textList({"ok"})},
                     {"type", jsonText("object")}});
}

std::vector<Json> toolDefinitions(const Config& config) {
  std::vector<Json> definitions;
  for (const Tool& t : kTools) {
    if (!offered(config, t.name)) continue;
    definitions.push_back(jsonObject({
        {"annotations", jsonObject({{"destructiveHint", jsonBool(t.destructive)},
                                    {"idempotentHint", jsonBool(t.idempotent)},
                                    {"openWorldHint", jsonBool(false)},
                                    {"readOnlyHint", jsonBool(t.readOnly)}})},
        {"description", jsonText(std::string(t.description))},
        {"inputSchema", inputSchema(t.name)},
        {"name", jsonText(std::string(t.name))},
        {"outputSchema", mcpToolOutputSchema(t.name)},
        {"title", jsonText(std::string(t.title))},
    }));
  }
  return definitions;  // kTools is in ascending byte order of the names
}

Result<void> validateMCPSchemaValue(const Json& value, const Json& schema, const std::string& path) {
  const Json* typeMember = member(schema, "type");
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
    bool found = false;
    if (items) {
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
    if (const Json* properties = member(schema, "properties")) {
      const value::Map* props = value::asMap(*properties);
      const Json* additional = member(schema, "additionalProperties");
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
    if (const Json* items = member(schema, "items")) {
      const value::List* elements = value::asList(value);
      for (size_t i = 0; i < elements->items.size(); ++i)
        if (auto r = validateMCPSchemaValue(elements->items[i], *items, fmt::format("{}[{}]", path, i)); !r) return r;
    }
  }
  return {};
}

Result<void> validateToolArguments(const Config& config, std::string_view name, const Json* arguments) {
  if (!offered(config, name) || std::none_of(std::begin(kTools), std::end(kTools),
                                             [&](const Tool& t) { return t.name == name; }))
    return fail(fmt::format("tool {} is not available", quote(name)));
  const Json empty = jsonObject();
  const Json& value = arguments && !arguments->isNil() ? *arguments : empty;
  return validateMCPSchemaValue(value, inputSchema(name), "$arguments");
}

Result<void> validateMCPToolOutput(std::string_view name, const Json& value) {
  auto encoded = encodeCompact(value);
  if (!encoded) return std::unexpected(encoded.error());
  auto decoded = parseJson(*encoded);
  if (!decoded) return std::unexpected(decoded.error());
  return validateMCPSchemaValue(*decoded, mcpToolOutputSchema(name), "$result");
}

}  // namespace tavrine::mcp
