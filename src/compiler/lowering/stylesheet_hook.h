// The dispatcher offers every form to the stylesheet sugar first: a
// `styles` block becomes a `stylesheet` form, or a problem at the offending
// form.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::compiler {

struct StyleBlockProblem {
  std::string message;
  phase0::Span span;
};

// Nothing when the form is no `styles` block.
std::optional<std::expected<phase0::Form, StyleBlockProblem>> expandStylesheetForm(const phase0::Form& form);

}  // namespace tavrine::compiler
