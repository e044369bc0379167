/*
 * Decides whether two route patterns could match the same request path, and refuses a route set
 * that holds such a pair. ValidateSet parses every route before it compares any, then tests the
 * pairs that share a method. overlap walks two segment lists in step and gives each pair of
 * segments to segmentsOverlap, which asks accepts when exactly one side is a literal.
 */
#include "serverroute/routes.h"
#include "support/float_text.h"
#include "support/unicode.h"

namespace tavrine::serverroute {
namespace {

bool isParameter(segmentKind k) { return k != segmentKind::Literal && k != segmentKind::Wildcard; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool validDecimalFloat(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // Digits on both sides of the point go into one count, so "5." and ".5" pass while "." stops at
  // the zero check.
  size_t digits = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) ++digits;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && isDigit(text[i]); ++i) ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t exponentStart = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    if (i == exponentStart) return false;
  }
  return i == text.size();
}

bool accepts(segmentKind kind, std::string_view text) {
  // Even a String parameter needs some text, so "/" and "/:id" do not overlap: the empty last
  // literal is refused here.
  if (text.empty()) return false;
  switch (kind) {
    case segmentKind::String:
      return true;
    case segmentKind::Int:
      return floattext::parseInt(unicode::trimSpace(text)).has_value();
    case segmentKind::Float: {
      const std::string_view trimmed = unicode::trimSpace(text);
      // parseDecimal refuses what lies beyond the finite range.
      return validDecimalFloat(trimmed) && floattext::parseDecimal(trimmed).has_value();
    }
    // The text is compared untrimmed, unlike the numbers above, so " true" is refused.
    case segmentKind::Bool:
      return text == "true" || text == "false";
    case segmentKind::Literal:
    case segmentKind::Wildcard:
      return false;
  }
  return false;
}

bool segmentsOverlap(const segment& a, const segment& b) {
  const bool literalA = a.kind == segmentKind::Literal;
  const bool literalB = b.kind == segmentKind::Literal;
  if (literalA && literalB) return a.text == b.text;
  if (literalA) return accepts(b.kind, a.text);
  if (literalB) return accepts(a.kind, b.text);
  if (!isParameter(a.kind) || !isParameter(b.kind)) return false;
  if (a.kind == segmentKind::String || b.kind == segmentKind::String || a.kind == b.kind) return true;
  const bool intA = a.kind == segmentKind::Int, intB = b.kind == segmentKind::Int;
  const bool floatA = a.kind == segmentKind::Float, floatB = b.kind == segmentKind::Float;
  // Int and Float can both take "7". A Bool takes only its two words, so against a number it ends
  // false here.
  return (intA && floatB) || (floatA && intB);
}

bool overlap(std::span<const segment> a, std::span<const segment> b) {
  for (size_t i = 0;; ++i) {
    if (i == a.size()) return i == b.size() || b[i].kind == segmentKind::Wildcard;
    if (i == b.size()) return a[i].kind == segmentKind::Wildcard;
    // A wildcard takes any rest of the path, none included.
    if (a[i].kind == segmentKind::Wildcard || b[i].kind == segmentKind::Wildcard) return true;
    if (!segmentsOverlap(a[i], b[i])) return false;
  }
}

Result<void> ValidateSet(std::span<const Route> routes) {
  std::vector<std::vector<segment>> parsed;
  parsed.reserve(routes.size());
  for (const Route& r : routes) {
    Result<std::vector<segment>> segments = parse(r.method, r.pattern);
    if (!segments) return std::unexpected(segments.error());
    parsed.push_back(std::move(*segments));
  }
  for (size_t i = 0; i < routes.size(); ++i) {
    // Starting at i + 1 tests each pair once and keeps a route from being compared with itself.
    for (size_t j = i + 1; j < routes.size(); ++j) {
      if (routes[i].method != routes[j].method || !overlap(parsed[i], parsed[j])) continue;
      return fail("ambiguous " + routes[i].method + " routes " + routes[i].pattern + " and " + routes[j].pattern);
    }
  }
  return {};
}

}  // namespace tavrine::serverroute
