/*
 * Turns plain values into checked "name:value;" text, for a `:style` value on its own and for the
 * rules of a stylesheet. Format passes a String through after a UTF-8 and NUL check, and sends a
 * Dict by way of formatDict to appendDict. There the entry count and the names are checked first,
 * then valueText converts and checks one value at a time. valueText returns a view into the value
 * or into the caller's scratch string, so its text must be appended or copied before that scratch
 * is used again.
 */
#include <algorithm>
#include <charconv>

#include "support/float_text.h"
#include "support/quote.h"
#include "support/unicode.h"
#include "support/utf8.h"
#include "value/strings.h"
#include "viewstyle/css_text.h"
#include "viewstyle/declarations.h"
#include "viewstyle/style.h"

namespace tavrine::viewstyle {
namespace {

bool isLowerAlpha(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The text of one value, in `scratch` for numbers or a view of the string.
Result<std::string_view> valueText(const value::Value& v, std::string& scratch) {
  std::string_view text;
  if (const value::String* s = value::asString(v)) {
    // Trimming comes before the emptiness test below, so a String of blanks alone is refused as
    // empty.
    text = unicode::trimSpace(s->text());
  } else if (v.isFloat()) {
    scratch.clear();
    if (!floattext::appendJson(scratch, v.asFloat())) return fail("must be finite");
    text = scratch;
  } else if (v.isInt()) {
    // A signed 64-bit integer needs at most 20 characters, sign included, so to_chars cannot run
    // out of room; the second resize cuts the buffer to what was written.
    scratch.resize(24);
    scratch.resize(static_cast<size_t>(std::to_chars(scratch.data(), scratch.data() + 24, v.asInt()).ptr - scratch.data()));
    text = scratch;
  } else {
    return fail("must be String, Int, or Float");
  }
  if (text.empty()) return fail("must not be empty");
  // "<" is let through here, and SheetCompiler::styleRule refuses it for stylesheets.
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
  // Custom properties follow the same rule after their two dashes: "--gap-2" passes, while
  // "--Gap", "--2x" and "-moz-x" do not.
  if (name.starts_with("--")) name.remove_prefix(2);
  if (name.empty() || !isLowerAlpha(name.front())) return false;
  for (char c : name)
    if (!isLowerAlpha(c) && !isDigit(c) && c != '-') return false;
  return true;
}

std::string formatFiniteFloat(double x) { return floattext::json(x).value_or(std::string()); }

Result<std::string> propertyValue(const value::Value& v) {
  std::string scratch;
  Result<std::string_view> text = valueText(v, scratch);
  if (!text) return std::unexpected(text.error());
  return std::string(*text);
}

Result<void> appendDict(std::string& out, const value::Map* map) {
  if (!map) return {};
  if (map->entries.size() > kMaxStyleEntries)
    return fail(":style Dict exceeds " + std::to_string(kMaxStyleEntries) + " properties");
  // The map keeps its keys in byte order, which is the order of output.
  for (const auto& [key, v] : map->entries)
    if (!validPropertyName(key)) return fail(propertyPrefix(key) + " must use lowercase CSS kebab-case");
  // The caller's buffer may already hold text, so only the bytes past this point count toward the
  // limit.
  const size_t start = out.size();
  std::string scratch;
  for (const auto& [key, v] : map->entries) {
    Result<std::string_view> text = valueText(v, scratch);
    if (!text) return std::unexpected(value::contextualError(propertyPrefix(key) + " ", text.error()));
    // The 2 stands for ":" and ";", so "color" with "red" adds 5 + 3 + 2 = 10 bytes. On an error,
    // entries appended earlier stay in `out`.
    if (out.size() - start + key.size() + text->size() + 2 > kMaxStyleBytes)
      return fail(":style output exceeds " + std::to_string(kMaxStyleBytes) + " bytes");
    out += key;
    out += ':';
    out += *text;
    out += ';';
  }
  return {};
}

size_t dictSizeEstimate(const value::Map* map) {
  if (!map) return 0;
  size_t total = 0;
  for (const auto& [k, v] : map->entries) {
    const value::String* s = value::asString(v);
    total += k.size() + 2 + (s ? s->size() : 24);
  }
  return total;
}

Result<std::string> formatDict(const value::Map* map) {
  std::string out;
  out.reserve(std::min(dictSizeEstimate(map), kMaxStyleBytes));
  Result<void> r = appendDict(out, map);
  if (!r) return std::unexpected(r.error());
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
