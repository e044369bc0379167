// A form as the walk reads it: terms, child forms and span. Most are views
// of a written form; the operands of `if`, `and`, `or` and `?` written on the
// line are forms made of some of a line's terms, which the walk evaluates
// without building a new form for them.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::check::eval {

using namespace tavrine::phase0;

struct FormView {
  std::span<const Term> terms;
  std::span<const Form> children;
  Span span;
  const Form* whole = nullptr;  // the written form, when the view is all of one

  static FormView of(const Form& form) {
    return {std::span<const Term>(form.terms.data(), form.terms.size()),
            std::span<const Form>(form.children.data(), form.children.size()), form.span, &form};
  }
  // One term as a form of its own, with the term's span.
  static FormView ofTerm(const Term& term) { return {std::span<const Term>(&term, 1), {}, term.span, nullptr}; }

  // The first term's text when it is a path, else empty.
  std::string_view head() const {
    return !terms.empty() && terms[0].kind == TermKind::Path ? std::string_view(terms[0].text) : std::string_view();
  }
};

// A written form for the view, for the parts of the package that take one:
// the view's own form when it has one, else a copy kept in `storage`.
const Form& materialize(const FormView& view, std::unique_ptr<Form>& storage);

}  // namespace tavrine::check::eval
