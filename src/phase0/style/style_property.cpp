// `:style` blocks of readable declarations to a `dict` of CSS properties.
#include <unordered_map>

#include "phase0/style/style_terms.h"
#include "phase0/syntax/syntax_clone.h"
#include "support/float_text.h"

namespace tavrine::phase0 {
namespace {

using namespace style;
using Expansion = std::expected<void, StyleBlockError>;

constexpr std::string_view kDeclarationShape = "style declarations use property followed by a value";

struct WordValue {
  std::string_view word;
  std::string_view css;
};
constexpr WordValue kWeights[] = {{"normal", "400"}, {"medium", "500"}, {"semibold", "600"}, {"bold", "700"}};
constexpr WordValue kRadii[] = {
    {"none", "0"}, {"small", "0.25rem"}, {"medium", "0.5rem"}, {"large", "1rem"}, {"full", "9999px"},
};
constexpr WordValue kSizes[] = {{"fill", "100%"}, {"fit", "fit-content"}};

// Looks up a declaration's single value in a word table, so `rounded large` finds `1rem`. Several
// values, a value that is not a simple path and an unknown word all give nullopt, which leaves the
// caller free to try another reading.
template <size_t N>
std::optional<std::string_view> wordValue(std::span<const Term> values, const WordValue (&table)[N]) {
  if (values.size() != 1 || !isSimplePath(values.front())) return std::nullopt;
  for (const WordValue& w : table)
    if (w.word == values.front().text) return w.css;
  return std::nullopt;
}

// An empty result means the values are not exactly one Bool. A written `false` is a filled
// optional, so callers must test the optional before reading it.
std::optional<bool> oneBool(std::span<const Term> values) {
  if (values.size() != 1 || values.front().kind != TermKind::Bool) return std::nullopt;
  return values.front().text == "true";
}

// The state of one expansion: the entries so far, where each property was
// named, and the display that `layout` or `columns` set.
class DeclarationExpander {
 public:
  // The result starts as a form headed by `dict`, and each property produced later becomes a child
  // line of it.
  explicit DeclarationExpander(Span span) {
    result_.terms.push_back(pathTerm("dict", span));
    result_.span = span;
  }

  // Translates one line into one or more CSS properties. Readable names are matched first; any
  // other name falls through to the last line and is used as the property name itself.
  Expansion declaration(const Form& line) {
    if (line.terms.size() < 2 || !line.children.empty() || !isSimplePath(line.terms.front()))
      return styleError(std::string(kDeclarationShape), line.span);
    const std::string& name = line.terms.front().text;
    const Span naming = line.terms.front().span;
    // The shape check above guarantees at least two terms, so this view holds one value or more.
    // It points into the line, which must outlive the call.
    const std::span<const Term> values(line.terms.data() + 1, line.terms.size() - 1);
    const Span at = line.span;

    if (name == "variable") return variable(line);
    if (name == "layout") return layout(values, naming, at);
    if (name == "columns") return columns(values, naming, at);
    if (name == "align") return choice(values, styleAlignChoice, "align-items", naming, at,
                                       "style align expects start, center, end, or stretch");
    if (name == "justify") return choice(values, styleJustifyChoice, "justify-content", naming, at,
                                         "style justify expects start, center, end, between, around, or evenly");
    if (name == "shadow") return choice(values, styleShadowChoice, "box-shadow", naming, at,
                                        "style shadow expects none, small, medium, or large");
    if (name == "wrap") {
      std::optional<bool> b = oneBool(values);
      if (!b) return styleError("style wrap expects true or false", at);
      return produce("flex-wrap", naming, stringTerm(*b ? "wrap" : "nowrap", at));
    }
    if (name == "grow" || name == "shrink") {
      std::optional<bool> b = oneBool(values);
      if (!b) return styleError("style " + name + " expects true or false", at);
      return produce("flex-" + name, naming, stringTerm(*b ? "1" : "0", at));
    }
    // One declaration writes two properties, and either may already be named. If the second
    // clashes, the first is already in the result, but expandDeclarations then drops the whole
    // form.
    if (name == "keep-together") {
      std::optional<bool> b = oneBool(values);
      if (!b) return styleError("style keep-together expects true or false", at);
      const std::string_view v = *b ? "avoid" : "auto";
      Expansion r = produce("break-inside", naming, stringTerm(v, at));
      if (!r) return r;
      return produce("page-break-inside", naming, stringTerm(v, at));
    }
    if (name == "text-weight") {
      if (std::optional<std::string_view> w = wordValue(values, kWeights))
        return produce("font-weight", naming, stringTerm(*w, at));
      // A number keeps its own term and span, whereas a word is replaced by its CSS text: `bold`
      // becomes `700`.
      if (values.size() == 1 && values.front().kind == TermKind::Integer)
        return produce("font-weight", naming, cloneTerm(values.front()));
      return styleError("style text-weight expects normal, medium, semibold, bold, or a numeric weight", at);
    }
    if (name == "rounded") return wordOrValue(values, kRadii, "border-radius", naming, at);
    if (name == "width" || name == "height") return wordOrValue(values, kSizes, name, naming, at);
    if (name == "foreground") return plain("color", values, naming, at);
    if (name == "background") return plain("background-color", values, naming, at);
    if (name == "text-size") return plain("font-size", values, naming, at);
    return plain(name, values, naming, at);
  }

  // Moves the form out, so the expander must not be used for further declarations.
  Form take() { return std::move(result_); }

 private:
  // Every entry is added here, so duplicates are judged by CSS name rather than by the written
  // one: `foreground` followed by `color` clashes. The map keeps the first naming's span, and the
  // error points there.
  Expansion produce(const std::string& property, Span naming, Term value) {
    auto [it, fresh] = named_.try_emplace(property, naming);
    if (!fresh) return styleError("duplicate style property " + property, it->second);
    Form& entry = result_.children.emplace_back();
    // The span has to be read before the value is moved into the entry.
    entry.span = value.span;
    entry.terms.push_back(keywordTerm(property, naming));
    entry.terms.push_back(std::move(value));
    return {};
  }

  Expansion plain(const std::string& property, std::span<const Term> values, Span naming, Span at) {
    std::expected<Term, StyleBlockError> v = styleDeclarationValue(property, values, at);
    if (!v) return std::unexpected(std::move(v.error()));
    return produce(property, naming, std::move(*v));
  }

  template <size_t N>
  Expansion wordOrValue(std::span<const Term> values, const WordValue (&table)[N], const std::string& property,
                        Span naming, Span at) {
    // Table words are tried first; anything else, an unknown word included, is left to
    // styleDeclarationValue to accept or refuse.
    if (std::optional<std::string_view> w = wordValue(values, table)) return produce(property, naming, stringTerm(*w, at));
    return plain(property, values, naming, at);
  }

  Expansion choice(std::span<const Term> values, StyleChoiceTable table, const std::string& property, Span naming,
                   Span at, std::string_view message) {
    std::optional<std::string_view> css = styleChoice(values, table);
    if (!css) return styleError(std::string(message), at);
    return produce(property, naming, stringTerm(*css, at));
  }

  Expansion variable(const Form& line) {
    // Here the property name is the second term and its value starts at the third, so three terms
    // are the minimum.
    if (line.terms.size() < 3 || !isSimplePath(line.terms[1]))
      return styleError("style variable expects a simple name and value", line.span);
    const Term& name = line.terms[1];
    // The dashes are added below, so `accent` is stored as `--accent`.
    if (name.text.starts_with('-')) return styleError("style variable name omits the leading dashes", name.span);
    return plain("--" + name.text, std::span<const Term>(line.terms.data() + 2, line.terms.size() - 2), name.span,
                 line.span);
  }

  // `layout` and `columns` may both set display, as long as they agree.
  Expansion display(std::string_view value, Span naming, Span at) {
    auto it = named_.find("display");
    if (it == named_.end()) {
      layoutDisplay_ = std::string(value);
      return produce("display", naming, stringTerm(value, at));
    }
    // An equal display adds no second entry. A `display` declared directly leaves layoutDisplay_
    // empty, so a later `layout` is refused even if the values agree.
    if (layoutDisplay_ == value) return {};
    return styleError("duplicate style property display", it->second);
  }

  Expansion layout(std::span<const Term> values, Span naming, Span at) {
    const bool one = values.size() == 1 && isSimplePath(values.front());
    // A value of the wrong shape becomes an empty word, so it meets the same refusal as an unknown
    // one.
    const std::string_view word = one ? std::string_view(values.front().text) : std::string_view();
    if (word != "row" && word != "column" && word != "grid")
      return styleError("style layout expects row, column, or grid", at);
    // `layout row` writes display `flex` and then flex-direction `row`; `layout grid` writes
    // display alone.
    Expansion r = display(word == "grid" ? "grid" : "flex", naming, at);
    if (!r || word == "grid") return r;
    return produce("flex-direction", naming, stringTerm(word, at));
  }

  Expansion columns(std::span<const Term> values, Span naming, Span at) {
    constexpr std::string_view kMessage = "style columns expects one positive Int";
    if (values.size() != 1 || values.front().kind != TermKind::Integer) return styleError(std::string(kMessage), at);
    std::optional<int64_t> n = floattext::parseInt(values.front().text);
    if (!n || *n < 1) return styleError(std::string(kMessage), values.front().span);
    // Without an earlier display, `columns` sets `grid` itself; after `layout row` it is refused.
    // In the opposite order, display() finds `grid` recorded and refuses the `flex` that `layout
    // row` brings.
    if (named_.contains("display")) {
      if (layoutDisplay_ != "grid") return styleError("style columns requires a grid layout", at);
    } else {
      Expansion r = display("grid", naming, at);
      if (!r) return r;
    }
    // `columns 3` gives `repeat(3,minmax(0,1fr))`. The zero minimum lets a column become narrower
    // than its content, so the columns stay equal.
    return produce("grid-template-columns", naming, stringTerm("repeat(" + std::to_string(*n) + ",minmax(0,1fr))", at));
  }

  Form result_;
  std::unordered_map<std::string, Span> named_;
  std::string layoutDisplay_;  // empty until layout or columns sets it
};

}  // namespace

namespace style {

// One expander sees all lines in order, which is what lets it catch duplicates and display
// conflicts across the block. The first error ends the run and no partial form is returned.
std::expected<Form, StyleBlockError> expandDeclarations(Span span, std::span<const Form* const> lines) {
  DeclarationExpander expander(span);
  for (const Form* line : lines) {
    Expansion r = expander.declaration(*line);
    if (!r) return std::unexpected(std::move(r.error()));
  }
  return expander.take();
}

bool declarationBlock(std::span<const Form* const> lines) {
  if (lines.empty()) return false;
  // A single line headed by `dict` is already in the target form and is left alone. Next to other
  // lines, `dict` is read as a declaration like the rest.
  return !(lines.size() == 1 && !lines.front()->terms.empty() && isPathNamed(lines.front()->terms.front(), "dict"));
}

}  // namespace style

StyleRewrite ExpandStyleProperty(const Form* form) {
  if (!form || form->terms.size() != 1 || form->terms.front().kind != TermKind::Keyword ||
      form->terms.front().text != "style")
    return {};
  // These pointers lead into the form's children, so the form must not change until the expansion
  // is done.
  std::vector<const Form*> lines;
  lines.reserve(form->children.size());
  for (const Form& c : form->children) lines.push_back(&c);
  if (!declarationBlock(lines)) return {};
  StyleRewrite r;
  // Set before the outcome is known, so a block that fails still counts as handled and carries its
  // error instead of a form.
  r.handled = true;
  std::expected<Form, StyleBlockError> expanded = expandDeclarations(form->span, lines);
  if (expanded) r.form = std::move(*expanded);
  else r.error = std::move(expanded.error());
  return r;
}

}  // namespace tavrine::phase0
