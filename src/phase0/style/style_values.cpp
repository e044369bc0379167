// Value formation of one declaration and the fixed vocabularies it uses.
#include <algorithm>
#include <array>

#include "phase0/style/style_terms.h"
#include "phase0/syntax/syntax_clone.h"
#include "support/float_text.h"

namespace tavrine::phase0 {
namespace {

using namespace style;

// Properties whose bare numbers count quarter-rem steps.
constexpr std::array<std::string_view, 25> kLayoutMeasurements = {
    "gap",        "top",          "left",          "inset",         "right",         "width",       "bottom",
    "height",     "margin",       "padding",       "row-gap",       "max-width",     "min-width",   "column-gap",
    "margin-top", "max-height",   "min-height",    "margin-left",   "padding-top",   "margin-right", "padding-left",
    "border-radius", "margin-bottom", "padding-right", "padding-bottom",
};

// Pairs a unit as written in the source with the suffix that goes into the CSS text.
struct Unit {
  std::string_view word;
  std::string_view css;
};
// A word missing here is no unit, so joinStyleTokens keeps the blank before it. Only `percent`
// changes its spelling; the others are listed so that they are glued to their number.
constexpr Unit kUnits[] = {
    {"px", "px"}, {"vh", "vh"}, {"vw", "vw"}, {"em", "em"}, {"fr", "fr"},
    {"rem", "rem"}, {"vmax", "vmax"}, {"vmin", "vmin"}, {"percent", "%"},
};

constexpr std::string_view kBorderStyles[] = {
    "none", "inset", "ridge", "solid", "groove", "hidden", "outset", "dashed", "dotted", "double",
};

constexpr StyleChoiceRow kAlign[] = {
    {"start", "flex-start"}, {"end", "flex-end"}, {"center", "center"}, {"stretch", "stretch"},
};
constexpr StyleChoiceRow kJustify[] = {
    {"start", "flex-start"},      {"end", "flex-end"},          {"center", "center"},
    {"between", "space-between"}, {"around", "space-around"}, {"evenly", "space-evenly"},
};
constexpr StyleChoiceRow kShadow[] = {
    {"none", "none"},
    {"small", "0 1px 2px rgb(0 0 0 / 0.15)"},
    {"medium", "0 4px 10px rgb(0 0 0 / 0.18)"},
    {"large", "0 12px 28px rgb(0 0 0 / 0.22)"},
};

template <class Range, class T>
bool contains(const Range& range, const T& x) {
  return std::find(std::begin(range), std::end(range), x) != std::end(range);
}

// Matches the whole token exactly and returns a pointer into the static table, or null when the
// token is no unit.
const Unit* unitOf(std::string_view token) {
  const auto* u = std::find_if(std::begin(kUnits), std::end(kUnits), [&](const Unit& x) { return x.word == token; });
  return u == std::end(kUnits) ? nullptr : u;
}

// A bare number as quarter-rem steps: 4 is 1rem, 0 of either sign is 0.
std::expected<Term, StyleBlockError> measurement(std::string_view property, const Term& t) {
  // Parses the term's text rather than trusting its kind, so a number that does not read as a
  // finite decimal ends as an error at that term. For 6 the result is 6 * 0.25 = 1.5 rem.
  std::optional<double> x = floattext::parseDecimal(t.text);
  if (!x) return styleError("style property " + std::string(property) + " expects a finite layout measurement", t.span);
  if (*x == 0) return stringTerm("0", t.span);
  return stringTerm(floattext::fixed(*x * 0.25) + "rem", t.span);
}

// Tells whether a term's text can stand in joined CSS as it is. A path of several parts is refused
// here, though styleDeclarationValue accepts one as a lone value and keeps it as syntax.
bool literalToken(const Term& t) {
  switch (t.kind) {
    case TermKind::Float:
    case TermKind::Integer:
      return true;
    case TermKind::String:
      // An interpolating string has no text yet to join.
      return t.stringParts().empty();
    case TermKind::Path:
      return t.parts().size() == 1;
    default:
      return false;
  }
}

}  // namespace

namespace style {
bool readsAsFloat(std::string_view text) { return floattext::parseDecimal(text).has_value(); }
}  // namespace style

// These spans view the static arrays above, whose strings are literals, so what styleChoice
// returns stays valid for the whole run.
const StyleChoiceTable styleAlignChoice = kAlign;
const StyleChoiceTable styleJustifyChoice = kJustify;
const StyleChoiceTable styleShadowChoice = kShadow;

// The word is matched only as a bare name: `between` gives space-between from the justify table,
// while a quoted "between" or a second value gives nothing.
std::optional<std::string_view> styleChoice(std::span<const Term> values, StyleChoiceTable table) {
  if (values.size() != 1 || !isSimplePath(values.front())) return std::nullopt;
  for (const StyleChoiceRow& row : table)
    if (row.word == values.front().text) return row.css;
  return std::nullopt;
}

std::string joinStyleTokens(std::span<const std::string_view> tokens) {
  std::string out;
  for (size_t i = 0; i < tokens.size(); ++i) {
    // Looks back at the previous input token, not at the text built so far, so in `1 px 2 px` each
    // px finds its own number and the result is 1px 2px. The first token has nothing before it and
    // is never taken as a unit.
    const Unit* unit = i > 0 ? unitOf(tokens[i]) : nullptr;
    if (unit && readsAsFloat(tokens[i - 1])) {
      out += unit->css;
      continue;
    }
    if (!out.empty()) out += ' ';
    out += tokens[i];
  }
  return out;
}

std::expected<Term, StyleBlockError> styleDeclarationValue(std::string_view property, std::span<const Term> values,
                                                           Span line) {
  // A lone value may stay a term of its own kind; several values always become one string. The
  // layout test comes first, since any number that passes it is kept as a plain number.
  if (values.size() == 1) {
    const Term& t = values.front();
    const bool number = t.kind == TermKind::Integer || t.kind == TermKind::Float;
    if (number && contains(kLayoutMeasurements, property)) return measurement(property, t);
    // A bare name is a CSS keyword such as red or auto, never a variable.
    if (isSimplePath(t)) return stringTerm(t.text, t.span);
    // Groups, strings and longer paths are kept as syntax, and cloned because the caller's terms
    // must stay unchanged. Other kinds, such as a vector or a keyword, fall to the error below.
    if (number || t.kind == TermKind::String || t.kind == TermKind::Group || t.kind == TermKind::Path)
      return cloneTerm(t);
    return styleError("style property " + std::string(property) + " has an unsupported value", t.span);
  }
  // The views borrow the text of the caller's terms; joinStyleTokens copies it before they go
  // away. No quarter-rem scaling happens on this path: `padding 4 px 8 px` becomes 4px 8px.
  std::vector<std::string_view> tokens;
  tokens.reserve(values.size());
  for (const Term& t : values) {
    if (!literalToken(t)) return styleError("compound style values must contain only literal tokens", t.span);
    tokens.push_back(t.text);
  }
  if (property.starts_with("border")) {
    // Tested at every position and before the check below, so the hint also reaches a line too
    // short for that check. In `1 px solid red` the tokens are 1, px, solid and red, which puts
    // the style at index 2.
    if (contains(tokens, std::string_view("sold"))) return styleError("unknown border style sold; did you mean solid?", line);
    if (tokens.size() >= 3 && !contains(kBorderStyles, tokens[2]))
      return styleError("unknown border style " + std::string(tokens[2]), line);
  }
  return stringTerm(joinStyleTokens(tokens), line);
}

}  // namespace tavrine::phase0
