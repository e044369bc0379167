/*
 * Turns the server's JSON values into text and back through the jsonvalue and value libraries.
 * Parsing comes in two forms, one for plain texts and one for incoming messages, which also passes
 * on the count of numbers out of range. A number's literal is recovered by parsing the message
 * text a second time.
 */
#include "tavrine/mcp/json.h"

#include "jsonvalue/parse.h"
#include "jsonvalue/record_tree.h"
#include "support/json_writer.h"
#include "value/public_values.h"

namespace tavrine::mcp {

const Json* member(const Json& object, std::string_view key) {
  const value::Map* map = value::asMap(object);
  return map ? map->find(key) : nullptr;
}

std::optional<std::string_view> textOf(const Json& v) {
  const value::String* s = value::asString(v);
  if (!s) return std::nullopt;
  return s->text();
}

Result<std::string> encodeCompact(const Json& v) {
  json::Writer w(json::WriterOptions{.indent = false, .escapeHtml = true});
  value::writeJsonRegister(w, v);
  return w.finish();
}

Result<Json> parseJson(std::string_view text) { return jsonvalue::Parse(text); }

Result<ParsedMessage> parseMessage(std::string_view text) {
  auto parsed = jsonvalue::ParseWide(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return ParsedMessage{std::move(parsed->value), parsed->outOfRange};
}

std::optional<std::string> numberLiteral(std::string_view message, std::initializer_list<std::string_view> path,
                                         const Json& value) {
  // Only numbers have a literal to recover, so other values skip the second parse.
  if (!value.isInt() && !value.isFloat()) return std::nullopt;
  auto parsed = jsonvalue::ParseTree(message, jsonvalue::NumberRule::Wide);
  if (!parsed) return std::nullopt;
  jsonvalue::JsonNode at = parsed->tree.root();
  for (std::string_view name : path) {
    if (at.kind() != jsonvalue::JsonKind::Object) return std::nullopt;
    std::optional<jsonvalue::JsonNode> next;
    // The loop runs on after a match, so the last of repeated names wins: {"id":1,"id":2} leads to
    // 2.
    for (size_t i = 0; i < at.size(); ++i)
      if (at.key(i) == name) next = at.element(i);
    if (!next) return std::nullopt;
    at = *next;
  }
  // Kind and value must both agree, so the caller gets no literal that belongs to a different
  // number.
  const bool same = at.kind() == jsonvalue::JsonKind::Int
                        ? value.isInt() && at.integer() == value.asInt()
                        : at.kind() == jsonvalue::JsonKind::Float && value.isFloat() && at.number() == value.asFloat();
  if (!same) return std::nullopt;
  return std::string(at.text());
}

// Encodes the member, as the parameter has been moved from; if encoding fails, text keeps its
// initial "null".
RequestID::RequestID(Json v) : value(std::move(v)) {
  if (auto encoded = encodeCompact(value)) text = std::move(*encoded);
}

}  // namespace tavrine::mcp
