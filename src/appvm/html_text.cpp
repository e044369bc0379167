// The text rules that every HTML writer shares.
#include <charconv>
#include <cmath>

#include "appvm/html.h"
#include "support/float_text.h"
#include "support/unicode.h"
#include "support/utf8.h"
#include "value/plain.h"

namespace tavrine::appvm {

// Ordinary text is copied in stretches, and start marks the first byte not yet written. For "a<b"
// the loop stops at 1, appends "a" and the entity and sets start to 2; the last append adds "b".
// Both quote characters are replaced too, so the result also fits inside a quoted attribute.
void appendEscapedHTML(std::string& out, std::string_view text) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    std::string_view entity;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '\'': entity = "&#39;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&#34;"; break;
      default: continue;
    }
    out.append(text.substr(start, i - start));
    out.append(entity);
    start = i + 1;
  }
  out.append(text.substr(start));
}

void appendHTMLAttribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  appendEscapedHTML(out, value);
  out += '"';
}

bool validHTMLString(std::string_view text) {
  return text.find('\0') == std::string_view::npos && utf8::isValid(text);
}

std::string formatHTMLFloat(double x) { return floattext::json(x).value_or(std::string()); }

// No value means that v cannot be written as an attribute, while nil gives an empty string, which
// is a valid result.
std::optional<std::string> htmlAttributeValue(const value::Value& v) {
  if (v.isNil()) return std::string();
  if (v.isInt()) {
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v.asInt());
    return std::string(digits, end);
  }
  if (v.isBool()) return std::string(v.asBool() ? "true" : "false");
  if (v.isFloat()) {
    // Infinities and NaN are refused here, since formatHTMLFloat turns a failed conversion into an
    // empty string, which would look like nil.
    if (!std::isfinite(v.asFloat())) return std::nullopt;
    return formatHTMLFloat(v.asFloat());
  }
  if (const value::String* s = value::asString(v)) {
    if (!validHTMLString(s->text())) return std::nullopt;
    return std::string(s->text());
  }
  return std::nullopt;
}

namespace {

// White space trimmed and ASCII lower-cased; none when unsafe as it stands.
std::optional<std::string> urlDecisionForm(std::string_view source) {
  // The explicit length of 3 is needed because the set begins with NUL, which would otherwise end
  // it. Text that is empty after trimming gives none, so both callers refuse it.
  std::string_view trimmed = unicode::trimSpace(source);
  if (trimmed.empty() || trimmed.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos)
    return std::nullopt;
  std::string lower(trimmed);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

bool safeDecisionForm(std::string_view lower) {
  if (lower == "about:blank") return true;
  // A colon counts as the end of a scheme only before the first slash, question mark or hash. In
  // "a/b:c" the colon at 3 follows the slash at 1, so the URL is relative; "data:x" has no such
  // character, so its scheme is tested.
  size_t colon = lower.find(':');
  if (colon == std::string_view::npos || colon >= lower.find_first_of("/?#")) return true;  // relative
  return lower.starts_with("http://") || lower.starts_with("https://");
}

}  // namespace

bool safeIframeSource(std::string_view source) {
  auto lower = urlDecisionForm(source);
  return lower && safeDecisionForm(*lower);
}

bool safeURLAttribute(std::string_view name, std::string_view url) {
  auto lower = urlDecisionForm(url);
  if (!lower) return false;
  // A mailto URL is accepted for href alone; in action or src it is refused.
  return safeDecisionForm(*lower) || (name == "href" && lower->starts_with("mailto:"));
}

}  // namespace tavrine::appvm
