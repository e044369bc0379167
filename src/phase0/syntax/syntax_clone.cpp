/*
 * Copies syntax trees node by node, so that the copy has nested forms of its own and can be
 * changed without touching the source. Forms and terms copy each other in turn, since a term may
 * hold a form in its expr or in a string part. Both helpers fill a target in place and expect a
 * fresh one: optional pieces are set when the source has them but not cleared when it lacks them.
 */
#include "phase0/syntax/syntax_clone.h"

namespace tavrine::phase0 {
namespace {

void copyFormInto(const Form& source, Form& target);

void copyTermInto(const Term& s, Term& t) {
  t.kind = s.kind;
  t.multiline = s.multiline;
  t.text = s.text;
  t.items.resize(s.items.size());
  for (size_t i = 0; i < s.items.size(); ++i) copyTermInto(s.items[i], t.items[i]);
  if (s.expr) {
    t.expr = makeForm();
    copyFormInto(*s.expr, *t.expr);
  }
  // A source term without details gives a copy without them, so details() is not called for plain
  // terms.
  if (s.hasDetails()) {
    TermDetails& d = t.details();
    d.binding = s.binding();
    d.partList = s.partList();
    d.typeParameters = s.typeParameters();
    d.typeParameterSpans = s.typeParameterSpans();
    d.typeName = s.typeName();
    d.stringParts.resize(s.stringParts().size());
    for (size_t i = 0; i < s.stringParts().size(); ++i) {
      const StringPart& sp = s.stringParts()[i];
      StringPart& tp = d.stringParts[i];
      tp.text = sp.text;
      tp.span = sp.span;
      if (sp.expr) {
        tp.expr = makeForm();
        copyFormInto(*sp.expr, *tp.expr);
      }
    }
  }
  t.span = s.span;
}

// The last child is copied in the loop, so a long folded chain costs no stack.
void copyFormInto(const Form& source, Form& target) {
  const Form* s = &source;
  Form* t = &target;
  for (;;) {
    t->terms.resize(s->terms.size());
    for (size_t i = 0; i < s->terms.size(); ++i) copyTermInto(s->terms[i], t->terms[i]);
    t->span = s->span;
    t->malformed = s->malformed;
    t->writtenAsElif = s->writtenAsElif;
    if (s->elseSpan().present()) t->setElseSpan(s->elseSpan());
    if (s->children.empty()) return;
    t->children.resize(s->children.size());
    // The list already has its full size here, so the pointer t can move to its last element
    // without a later resize invalidating it. s and t must step down together.
    for (size_t i = 0; i + 1 < s->children.size(); ++i) copyFormInto(s->children[i], t->children[i]);
    s = &s->children.back();
    t = &t->children.back();
  }
}

}  // namespace

Form cloneForm(const Form& form) {
  Form copy;
  copyFormInto(form, copy);
  return copy;
}

Term cloneTerm(const Term& term) {
  Term copy;
  copyTermInto(term, copy);
  return copy;
}

ParseResult CloneParseResult(const ParseResult& result) {
  ParseResult copy;
  // A result without a module gives a copy without one; the diagnostics are copied in both cases.
  if (result.module) {
    Module& m = copy.module.emplace();
    m.span = result.module->span;
    m.forms.resize(result.module->forms.size());
    for (size_t i = 0; i < m.forms.size(); ++i) copyFormInto(result.module->forms[i], m.forms[i]);
  }
  copy.diagnostics = result.diagnostics;
  return copy;
}

}  // namespace tavrine::phase0
