// The readable style vocabulary: a `:style` line with a block of
// declarations becomes a `dict` of CSS properties, and a `styles` block
// becomes a `stylesheet` element of style and media rules. Pure rewrites of
// syntax into new syntax; the input is never changed. The compiler, the
// checker and the phase-0 renderer all call these.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::phase0 {

// Each caller turns it into its own error or diagnostic.
struct StyleBlockError {
  std::string message;
  Span span;  // what the message is about
};

// Not handled: nothing else is set, and the form is no style sugar. Handled:
// exactly one of the form and the error is set.
struct StyleRewrite {
  bool handled = false;
  std::optional<Form> form;
  std::optional<StyleBlockError> error;
};

// A lone `:style` keyword with a block, unless the block is one `dict` line.
StyleRewrite ExpandStyleProperty(const Form* form);
// A form headed `styles`.
StyleRewrite ExpandStylesheet(const Form* form);

// The value term of one declaration for CSS property `property`, from its
// value terms (at least one); `line` is the declaration line's span.
std::expected<Term, StyleBlockError> styleDeclarationValue(std::string_view property, std::span<const Term> values, Span line);

// Tokens joined by blanks, a unit glued to the number before it ("1 px"
// gives 1px, "50 percent" 50%).
std::string joinStyleTokens(std::span<const std::string_view> tokens);

struct StyleChoiceRow {
  std::string_view word;
  std::string_view css;
};
using StyleChoiceTable = std::span<const StyleChoiceRow>;
extern const StyleChoiceTable styleAlignChoice;
extern const StyleChoiceTable styleJustifyChoice;
extern const StyleChoiceTable styleShadowChoice;
// The table's CSS value when the values are one simple path naming a row.
std::optional<std::string_view> styleChoice(std::span<const Term> values, StyleChoiceTable table);

// The rule forms of one `style NAME` block: the base rule, then one per
// interaction-state block.
std::expected<std::vector<Form>, StyleBlockError> expandNamedStyle(const Form& style);
// One media-rule form from a `when-printing` or `when-width-…` block.
std::expected<Form, StyleBlockError> expandReadableMedia(const Form& block);
// One style-rule form from declaration lines, at `span`.
std::expected<Form, StyleBlockError> readableStyleRule(Span span, std::string_view selector, std::span<const Form* const> declarations);

bool styleClassName(std::string_view name);

}  // namespace tavrine::phase0
