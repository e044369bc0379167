#include <optional>

#include "support/float_text.h"
#include "support/quote.h"
#include "support/unicode.h"
#include "support/utf8.h"
#include "value/strings.h"
#include "viewstyle/css_text.h"
#include "viewstyle/style.h"

namespace tavrine::viewstyle {
namespace {

bool isLowerAlpha(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

Result<std::string> checkedValueText(std::string text) {
  if (text.empty()) return fail("must not be empty");
  if (forbiddenCSSDelimiter(text, true)) return fail("contains a forbidden CSS delimiter");
  return text;
}

std::string propertyPrefix(std::string_view key) {
  std::string prefix = ":style property ";
  appendQuoted(prefix, key);
  return prefix;
}

}  // namespace

bool validPropertyName(std::string_view name) {
  if (name.starts_with("--")) name.remove_prefix(2);
  if (name.empty() || !isLowerAlpha(name.front())) return false;
  for (char c : name)
    if (!isLowerAlpha(c) && !isDigit(c) && c != '-') return false;
  return true;
}

std::string formatFiniteFloat(double x) { return floattext::json(x).value_or(std::string()); }

Result<std::string> propertyValue(const value::Value& v) {
  if (const value::String* s = value::asString(v)) return checkedValueText(std::string(unicode::trimSpace(s->text())));
  if (v.isFloat()) {
    std::optional<std::string> text = floattext::json(v.asFloat());
    if (!text) return fail("must be finite");
    return checkedValueText(std::move(*text));
  }
  if (v.isInt()) return checkedValueText(std::to_string(v.asInt()));
  return fail("must be String, Int, or Float");
}

Result<std::string> formatDict(const value::Map* map) {
  if (!map) return std::string();
  if (map->entries.size() > kMaxStyleEntries)
    return fail(":style Dict exceeds " + std::to_string(kMaxStyleEntries) + " properties");
  // The map keeps its keys in byte order, which is the order of output.
  for (const auto& [key, v] : map->entries)
    if (!validPropertyName(key)) return fail(propertyPrefix(key) + " must use lowercase CSS kebab-case");
  std::string out;
  for (const auto& [key, v] : map->entries) {
    Result<std::string> text = propertyValue(v);
    if (!text) return std::unexpected(value::contextualError(propertyPrefix(key) + " ", text.error()));
    if (out.size() + key.size() + text->size() + 2 > kMaxStyleBytes)
      return fail(":style output exceeds " + std::to_string(kMaxStyleBytes) + " bytes");
    out += key;
    out += ':';
    out += *text;
    out += ';';
  }
  return out;
}

Result<std::string> Format(const value::Value& style) {
  if (const value::String* s = value::asString(style)) {
    const std::string_view text = s->text();
    if (!utf8::isValid(text) || text.find('\0') != std::string_view::npos)
      return fail(":style String must be valid UTF-8 without NUL");
    return std::string(text);
  }
  if (const value::Map* map = value::asMap(style)) return formatDict(map);
  return fail(":style expects a String or Dict");
}

}  // namespace tavrine::viewstyle
