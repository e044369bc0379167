/*
 * Flattens a form's arguments into one list, leaving out the head.
 */
#include "compiler/expression.h"

namespace tavrine::compiler {

expressionList formExpressions(const phase0::Form& form) {
  expressionList out;
  // Without the test, a form with neither terms nor children would wrap to a huge count.
  size_t count = (form.terms.empty() ? 0 : form.terms.size() - 1) + form.children.size();
  out.reserve(count);
  for (size_t i = 1; i < form.terms.size(); ++i) out.push_back(expression{&form.terms[i], nullptr});
  for (const auto& child : form.children) out.push_back(expression{nullptr, &child});
  return out;
}

}  // namespace tavrine::compiler
