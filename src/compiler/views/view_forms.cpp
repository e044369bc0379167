/*
 * Wraps pieces of the written syntax tree in temporary forms and bounds how deeply views may nest.
 * A piece is lent by moving it into a list and recording a loan; the destructor undoes the loans,
 * so the tree is whole again once the holder is gone. The nesting check compares a per-thread
 * depth with a limit and, at the outermost view, also measures the syntax below it.
 */
#include "compiler/views/view_forms.h"

#include <string>
#include <utility>

namespace tavrine::compiler {

using phase0::Form;
using phase0::Term;

viewForms::~viewForms() {
  // The newest loan goes back first: it may have been taken out of something an earlier loan had
  // already moved, and must be home before that moves back.
  for (auto it = loans_.rbegin(); it != loans_.rend(); ++it) {
    switch (it->kind) {
      case loanKind::Form:
        *static_cast<Form*>(it->home) = std::move((*it->away)[it->index]);
        break;
      case loanKind::Term:
        *static_cast<Term*>(it->home) = std::move((*it->away)[it->index].terms.front());
        break;
      case loanKind::Children:
        std::swap(static_cast<Form*>(it->home)->children, *it->away);
        break;
    }
  }
}

// Only the head and the parameter vector are made, as in `fn [x]`; the caller fills the children
// with the body.
Form& viewForms::functionForm(const phase0::Span& span, std::vector<Term> parameters) {
  Form& f = form();
  f.span = span;
  f.terms.push_back(pathTerm("fn", span));
  Term vector;
  vector.kind = phase0::TermKind::Vector;
  vector.span = span;
  for (Term& p : parameters) vector.items.push_back(std::move(p));
  f.terms.push_back(std::move(vector));
  return f;
}

// The written trees belong to this compilation alone; lending moves them
// and always moves them back, so they are only read meanwhile.
void viewForms::lend(const Form& original, phase0::CompactList<Form>& into) {
  Form& home = const_cast<Form&>(original);
  into.push_back(std::move(home));
  // The index is kept, not the element's address, since later pushes may move the elements. The
  // list itself must stay in place, its entries unshifted, until the destructor runs.
  loans_.push_back({loanKind::Form, &home, &into, into.size() - 1});
}

void viewForms::lendTerm(const Term& original, phase0::CompactList<Form>& into) {
  Term& home = const_cast<Term&>(original);
  Form& holder = into.emplace_back();
  holder.span = home.span;
  holder.terms.push_back(std::move(home));
  loans_.push_back({loanKind::Term, &home, &into, into.size() - 1});
}

void viewForms::lendChildren(const Form& original, phase0::CompactList<Form>& into) {
  Form& home = const_cast<Form&>(original);
  std::swap(home.children, into);
  // A swap leaves the list's former contents in the original meanwhile, and the same swap undoes
  // it, so the index is unused.
  loans_.push_back({loanKind::Children, &home, &into, 0});
}

constinit thread_local size_t viewNesting::depth_ = 0;

Expected<void> viewNesting::check(const functionBuilder& b, const Form& form) const {
  // The full walk is made only at depth 1, as it already covers the views nested inside.
  const bool tooDeep = depth_ > kLimit || (depth_ == 1 && syntaxDepth(form, kSyntaxLimit) > kSyntaxLimit);
  if (tooDeep) return b.fail(form.span, "views nest too deeply");
  return {};
}

// Uses its own stack, so deep input cannot exhaust the native one. It stops at the first node past
// the limit: a tree ten deep measured with limit 3 returns 4, not 10.
size_t syntaxDepth(const Form& form, size_t limit) {
  struct node {
    const Form* form;
    const Term* term;
    size_t depth;
  };
  std::vector<node> pending{{&form, nullptr, 1}};
  size_t deepest = 0;
  while (!pending.empty()) {
    node n = pending.back();
    pending.pop_back();
    if (n.depth > deepest) deepest = n.depth;
    if (deepest > limit) return deepest;
    if (n.form) {
      for (const Term& t : n.form->terms) pending.push_back({nullptr, &t, n.depth + 1});
      for (const Form& c : n.form->children) pending.push_back({&c, nullptr, n.depth + 1});
      continue;
    }
    for (const Term& t : n.term->items) pending.push_back({nullptr, &t, n.depth + 1});
    if (n.term->expr) pending.push_back({n.term->expr.get(), nullptr, n.depth + 1});
    for (const auto& part : n.term->stringParts())
      if (part.expr) pending.push_back({part.expr.get(), nullptr, n.depth + 1});
  }
  return deepest;
}

}  // namespace tavrine::compiler
