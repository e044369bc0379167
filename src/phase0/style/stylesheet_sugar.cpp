// `styles` blocks to a `stylesheet` element of style and media rules.
#include "phase0/style/style_terms.h"

#include <span>

#include "support/unicode.h"
#include "support/utf8.h"

namespace tavrine::phase0 {
namespace {

using namespace style;

// Shared by ExpandStylesheet and expandReadableMedia, so an unknown child gets the same message
// from either.
constexpr std::string_view kStylesChildren =
    "styles children must be style, when-width-below, when-width-above, or when-printing blocks";

// A state word and the suffix that expandNamedStyle appends to the class selector, as in
// .card:hover.
struct StateBlock {
  std::string_view word;
  std::string_view pseudoClass;
};
constexpr StateBlock kStates[] = {
    {"on-hover", ":hover"},
    {"on-focus", ":focus"},
    {"on-focus-visible", ":focus-visible"},
    {"when-disabled", ":disabled"},
};

struct MediaBlock {
  std::string_view word;
  std::string_view feature;  // empty: a print block without a size
};
// CSS counts the bound itself in both min-width and max-width, so a width of exactly 40rem matches
// an above block and a below block of that size.
constexpr MediaBlock kMedia[] = {
    {"when-printing", ""},
    {"when-width-above", "min-width"},
    {"when-width-below", "max-width"},
};

// Only the first term decides. A state block with extra terms is still recognised here, so
// expandNamedStyle can report it as a bad state block instead of reading it as a declaration.
const StateBlock* stateOf(const Form& f) {
  if (f.terms.empty() || f.terms.front().kind != TermKind::Path) return nullptr;
  for (const StateBlock& s : kStates)
    if (s.word == f.terms.front().text) return &s;
  return nullptr;
}

const MediaBlock* mediaOf(const Form& f) {
  if (f.terms.empty() || f.terms.front().kind != TermKind::Path) return nullptr;
  for (const MediaBlock& m : kMedia)
    if (m.word == f.terms.front().text) return &m;
  return nullptr;
}

// Checks the head word only; the name and the block are left to expandNamedStyle.
bool isStyleLine(const Form& f) { return !f.terms.empty() && isPathNamed(f.terms.front(), "style"); }

// The pointers borrow from `forms`, which must outlive their use. Rules take pointers because a
// style's own declarations are picked out from among its state blocks.
std::vector<const Form*> pointers(std::span<const Form> forms) {
  std::vector<const Form*> out;
  out.reserve(forms.size());
  for (const Form& f : forms) out.push_back(&f);
  return out;
}

// The media condition of a block, or the block's own message.
std::expected<std::string, StyleBlockError> condition(const Form& block, const MediaBlock& m) {
  // The empty feature marks the print block, whose head must stand alone.
  if (m.feature.empty()) {
    if (block.terms.size() != 1) return styleError("when-printing does not take a value", block.span);
    return std::string("print");
  }
  const std::string message = std::string(m.word) + " expects a size such as 40 rem";
  // The head, the number and the unit are three separate terms. `when-width-below 40 rem` joins
  // the last two to 40rem and gives (max-width: 40rem).
  if (block.terms.size() != 3) return styleError(message, block.span);
  const std::string_view number = block.terms[1].text, unit = block.terms[2].text;
  const std::string_view tokens[] = {number, unit};
  const std::string size = joinStyleTokens(tokens);
  // Joined with a blank, the unit was no unit: the size must be glued.
  if (!readsAsFloat(number) || size == std::string(number) + " " + std::string(unit)) return styleError(message, block.span);
  return "(" + std::string(m.feature) + ": " + size + ")";
}

}  // namespace

bool styleClassName(std::string_view name) {
  if (name.empty() || name.starts_with("--")) return false;
  for (size_t i = 0; i < name.size();) {
    const utf8::Decoded d = utf8::decode(name, i);
    // Bytes that are not valid UTF-8 count as the replacement character, which is no letter, so
    // the name is refused.
    const char32_t r = d.valid ? d.rune : utf8::kReplacement;
    const bool digit = r <= 0xFF ? (r >= '0' && r <= '9') : unicode::isDigit(r);
    // The index counts bytes and is 0 only at the first character: card2 passes and 2card does
    // not.
    if (!(r == '_' || r == '-' || unicode::isLetter(r) || (digit && i > 0))) return false;
    i += d.length;
  }
  return true;
}

std::expected<Form, StyleBlockError> readableStyleRule(Span span, std::string_view selector,
                                                       std::span<const Form* const> declarations) {
  // A lone `dict` line is an expression, not declarations; as a rule it
  // would have no entries and fail only when the sheet is compiled.
  if (!declarationBlock(declarations))
    return styleError("style declarations use property followed by a value", declarations.front()->span);
  // The declarations come back as a `dict` form. Only its children are kept, moved under a
  // `style-rule` head and the selector, so the rule holds the entries directly.
  std::expected<Form, StyleBlockError> entries = expandDeclarations(span, declarations);
  if (!entries) return std::unexpected(std::move(entries.error()));
  Form rule;
  rule.span = span;
  rule.terms.push_back(pathTerm("style-rule", span));
  rule.terms.push_back(stringTerm(selector, span));
  rule.children = std::move(entries->children);
  return rule;
}

// Sorts the children into declarations and state blocks, then builds the base rule ahead of the
// state rules, even when a declaration is written after a state block. State rules keep their
// source order, which matters in CSS: .card:hover and .card:focus weigh the same, so the later one
// wins.
std::expected<std::vector<Form>, StyleBlockError> expandNamedStyle(const Form& style) {
  constexpr std::string_view kName = "style expects a class name such as card or primary-button";
  if (style.terms.size() != 2 || style.terms[1].kind != TermKind::Path) return styleError(std::string(kName), style.span);
  std::string_view name = style.terms[1].text;
  // A qualified name keeps only what follows its last `::`, so app::card gives the class card.
  // This must come before the name check, which refuses colons; a name ending in `::` becomes
  // empty and is refused too.
  if (size_t at = name.rfind("::"); at != std::string_view::npos) name.remove_prefix(at + 2);
  if (!styleClassName(name)) return styleError(std::string(kName), style.span);
  if (style.children.empty())
    return styleError("style " + std::string(name) + " requires declarations or state blocks", style.span);
  const std::string selector = "." + std::string(name);

  std::vector<const Form*> declarations;
  std::vector<std::pair<const Form*, const StateBlock*>> states;
  for (const Form& c : style.children) {
    if (const StateBlock* s = stateOf(c)) states.emplace_back(&c, s);
    else declarations.push_back(&c);
  }
  std::vector<Form> rules;
  // A style with only state blocks has no base rule, and readableStyleRule is never handed an
  // empty list from here.
  if (!declarations.empty()) {
    std::expected<Form, StyleBlockError> base = readableStyleRule(style.span, selector, declarations);
    if (!base) return std::unexpected(std::move(base.error()));
    rules.push_back(std::move(*base));
  }
  for (const auto& [block, state] : states) {
    // The state word must stand alone over at least one line. All the lines go in as declarations;
    // no state block is looked for inside another.
    if (block->terms.size() != 1 || block->children.empty())
      return styleError(std::string(state->word) + " requires one or more style declarations", block->span);
    std::expected<Form, StyleBlockError> rule =
        readableStyleRule(block->span, selector + std::string(state->pseudoClass), pointers(block->children));
    if (!rule) return std::unexpected(std::move(rule.error()));
    rules.push_back(std::move(*rule));
  }
  return rules;
}

// Finds the media word itself, so it can be called without ExpandStylesheet's test. The result is
// a `media-rule` with the condition as a string and the style rules as children.
std::expected<Form, StyleBlockError> expandReadableMedia(const Form& block) {
  const MediaBlock* m = mediaOf(block);
  if (!m) return styleError(std::string(kStylesChildren), block.span);
  std::expected<std::string, StyleBlockError> cond = condition(block, *m);
  if (!cond) return std::unexpected(std::move(cond.error()));
  if (block.children.empty())
    return styleError(std::string(m->word) + " requires one or more style blocks", block.span);
  Form rule;
  rule.span = block.span;
  rule.terms.push_back(pathTerm("media-rule", block.terms.front().span));
  rule.terms.push_back(stringTerm(*cond, block.span));
  // Only `style` blocks may stand here, so media blocks do not nest. The rules of each are added
  // flat: a style with a base and a hover block adds two children.
  for (const Form& c : block.children) {
    if (!isStyleLine(c)) return styleError(std::string(m->word) + " children must be style blocks", c.span);
    std::expected<std::vector<Form>, StyleBlockError> rules = expandNamedStyle(c);
    if (!rules) return std::unexpected(std::move(rules.error()));
    for (Form& r : *rules) rule.children.push_back(std::move(r));
  }
  return rule;
}

StyleRewrite ExpandStylesheet(const Form* form) {
  if (!form || form->terms.empty() || !isPathNamed(form->terms.front(), "styles")) return {};
  StyleRewrite r;
  // Set before the checks: from here on the form counts as style sugar, and a malformed one gives
  // an error rather than being passed over.
  r.handled = true;
  if (form->terms.size() != 1 || form->children.empty()) {
    r.error = StyleBlockError{"styles expects one or more style or responsive blocks", form->span};
    return r;
  }
  // Built apart from the result and moved in only after the last child succeeds, so an error never
  // comes with a half-built sheet. The first failing child ends the work.
  Form sheet;
  sheet.span = form->span;
  sheet.terms.push_back(pathTerm("stylesheet", form->terms.front().span));
  for (const Form& c : form->children) {
    if (isStyleLine(c)) {
      std::expected<std::vector<Form>, StyleBlockError> rules = expandNamedStyle(c);
      if (!rules) {
        r.error = std::move(rules.error());
        return r;
      }
      // One style block can give several rules, which are placed in source order among the media
      // rules. A card style with a hover block, then a print block, gives three children: .card,
      // .card:hover and the media rule.
      for (Form& rule : *rules) sheet.children.push_back(std::move(rule));
    } else if (mediaOf(c)) {
      std::expected<Form, StyleBlockError> rule = expandReadableMedia(c);
      if (!rule) {
        r.error = std::move(rule.error());
        return r;
      }
      sheet.children.push_back(std::move(*rule));
    } else {
      r.error = StyleBlockError{std::string(kStylesChildren), c.span};
      return r;
    }
  }
  r.form = std::move(sheet);
  return r;
}

}  // namespace tavrine::phase0
