#include "tavrine/mcp/json.h"

#include "jsonvalue/parse.h"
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

}  // namespace tavrine::mcp
