// One argument of a form as the lowering routines receive it: a term after
// the head, or a child form. Exactly one side is set; both point into the
// form being lowered.
#pragma once

#include <span>

#include <boost/container/small_vector.hpp>

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::compiler {

struct expression {
  const phase0::Term* term = nullptr;
  const phase0::Form* form = nullptr;
};

using expressionList = boost::container::small_vector<expression, 8>;
using expressions = std::span<const expression>;

// The term's span, else the form's, else the empty span.
inline phase0::Span expressionSpan(const expression& e) {
  if (e.term) return e.term->span;
  if (e.form) return e.form->span;
  return {};
}

// The form's terms after the head, then its child forms.
expressionList formExpressions(const phase0::Form& form);

}  // namespace tavrine::compiler
