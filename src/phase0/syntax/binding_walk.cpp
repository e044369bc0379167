#include "phase0/syntax/binding_walk.h"

#include "phase0/special_forms.h"
#include "phase0/syntax/binding_patterns.h"
#include "support/stack_reserve.h"

namespace tavrine::phase0 {

namespace {

template <class F>
class BindingWalk {
 public:
  using T = typename BindingSink<F>::TermT;

  explicit BindingWalk(BindingSink<F>& sink, int64_t until = INT64_MAX) : sink_(sink), until_(until) {}

  // `at(i)` is the block's i-th form. Its scope opens at its first flat
  // `let`: a block that binds nothing opens none.
  template <class At>
  void block(size_t count, At at, const Span* owner = nullptr) {
    bool opened = false;
    for (size_t i = 0; i < count && !stopped_; ++i) {
      F& f = at(i);
      form(f);
      if (stopped_ || !isFlatLet(&f)) continue;
      if (!opened) open(ScopeKind::Block, nullptr);
      opened = true;
      bind(f, f.terms[1], BinderKind::Local);
    }
    if (opened) close(owner);
  }

  void form(F& f) {
    if (reached(f.span)) return;
    WithStackReserve([&] {
      formHere(f);
      return 0;
    });
    // Nothing after the form that holds the offset comes before it.
    if (f.span.end.offset >= until_) stopped_ = true;
  }

  void term(T& t) {
    if (reached(t.span)) return;
    sink_.reference(t);
    // Most terms hold nothing: only those that do take the stack check.
    if (t.items.empty() && !t.expr && !t.hasDetails()) return;
    WithStackReserve([&] {
      for (T& item : t.items) term(item);
      if (t.expr) form(*t.expr);
      for (const StringPart& part : t.stringParts())
        if (part.expr) form(*part.expr);
      return 0;
    });
    if (t.span.end.offset >= until_) stopped_ = true;
  }

 private:
  // Whether a walk that stops at an offset has stopped, or does now at a
  // piece of source that starts after the offset. Once stopped, the sink
  // hears nothing more.
  bool reached(const Span& span) {
    if (!stopped_ && span.start.offset > until_) stopped_ = true;
    return stopped_;
  }

  void open(ScopeKind kind, const Form* owner) {
    if (!stopped_) sink_.open(kind, owner);
  }
  // The scope of `owner` (a form, or the block of one) stays open when the
  // offset is inside it, past everything the walk has read of it.
  void close(const Span* owner) {
    if (owner && owner->end.offset >= until_) stopped_ = true;
    if (!stopped_) sink_.close();
  }
  void declare(T& pattern, BinderKind kind) {
    if (!stopped_) sink_.declare(pattern, kind);
  }
  void bind(F& binder, T& pattern, BinderKind kind) {
    if (stopped_) return;
    sink_.binder(binder);
    sink_.bind(pattern, kind);
  }

  // The forms from `first` in the scope already open: a flat `let` binds
  // for the rest of them.
  template <class At>
  void blockForms(size_t first, size_t count, At at) {
    for (size_t i = first; i < count && !stopped_; ++i) {
      F& f = at(i);
      form(f);
      if (!stopped_ && isFlatLet(&f)) bind(f, f.terms[1], BinderKind::Local);
    }
  }

  void children(F& f, size_t first = 0) {
    blockForms(first, f.children.size(), [&](size_t i) -> F& { return f.children[i]; });
  }

  void terms(F& f, size_t first) {
    for (size_t i = first; i < f.terms.size(); ++i) term(f.terms[i]);
  }

  void plain(F& f) {
    terms(f, 0);
    block(f.children.size(), [&](size_t i) -> F& { return f.children[i]; }, &f.span);
  }

  // A reader form's terms, for readBindingPlace.
  struct FormTerms {
    const F& f;
    size_t size() const { return f.terms.size(); }
    bool isVector(size_t i) const { return f.terms[i].kind == TermKind::Vector; }
    bool isWord(size_t i, std::string_view word) const {
      return f.terms[i].kind == TermKind::Path && f.terms[i].text == word;
    }
    bool isPattern(size_t i) const { return isBindingPattern(f.terms[i]); }
  };

  void formHere(F& f) {
    const BindingPlace place = readBindingPlace(f.Head(), FormTerms{f});
    switch (place.reading) {
      case BindingReading::Let: return let(f);
      case BindingReading::Function: return function(f, place.params);
      case BindingReading::Loop: return loop(f);
      case BindingReading::Match: return match(f);
      case BindingReading::Implementation: return implementation(f);
      case BindingReading::Plain: break;
    }
    plain(f);
  }

  // The value where the form stands; the body, when there is one, sees the
  // pattern (a flat let's pattern is bound by its block instead).
  void let(F& f) {
    T& pattern = f.terms[1];
    declare(pattern, BinderKind::Local);
    terms(f, 2);
    size_t body = 0;
    if (f.terms.size() == 2 && !f.children.empty()) {
      form(f.children[0]);
      body = 1;
    }
    if (body >= f.children.size() || reached(f.children[body].span)) return;
    open(ScopeKind::Block, &f);
    bind(f, pattern, BinderKind::Local);
    children(f, body);
    close(&f.span);
  }

  // The parameters at `at`; the terms after them (a result type) are read
  // where the form stands, the body with the parameters.
  void function(F& f, size_t at) {
    T& params = f.terms[at];
    for (T& item : params.items)
      if (isBindingPattern(item)) declare(item, BinderKind::Parameter);
    terms(f, at + 1);
    open(ScopeKind::Function, &f);
    for (T& item : params.items)
      if (isBindingPattern(item)) bind(f, item, BinderKind::Parameter);
    children(f);
    close(&f.span);
  }

  // `for PATTERN in VALUES [:key KEY]`: the collection where the loop
  // stands, the rest with the pattern.
  void loop(F& f) {
    T& pattern = f.terms[1];
    declare(pattern, BinderKind::Loop);
    term(f.terms[3]);
    open(ScopeKind::Block, &f);
    bind(f, pattern, BinderKind::Loop);
    terms(f, 4);
    children(f);
    close(&f.span);
  }

  // The subject where the form stands; each case `Name PATTERN` binds the
  // pattern for its own body.
  void match(F& f) {
    terms(f, 1);
    for (F& arm : f.children) {
      if (reached(arm.span)) return;
      if (!arm.terms.empty()) sink_.caseName(arm.terms[0]);
      const bool binds = arm.terms.size() == 2 && isBindingPattern(arm.terms[1]);
      if (binds) declare(arm.terms[1], BinderKind::Pattern);
      open(ScopeKind::Block, &arm);
      if (binds) bind(arm, arm.terms[1], BinderKind::Pattern);
      children(arm);
      close(&arm.span);
    }
  }

  // `implement Protocol Type` over methods written `name [params]`.
  void implementation(F& f) {
    terms(f, 1);
    for (F& method : f.children) {
      if (reached(method.span)) return;
      if (method.terms.size() >= 2 && method.terms[1].kind == TermKind::Vector)
        function(method, 1);
      else
        plain(method);
      if (method.span.end.offset >= until_) stopped_ = true;
    }
  }

  BindingSink<F>& sink_;
  int64_t until_;  // the offset a walk stops at
  bool stopped_ = false;
};

}  // namespace

void walkBindingBlock(std::span<Form> forms, BindingSink<Form>& sink) {
  BindingWalk<Form>(sink).block(forms.size(), [&](size_t i) -> Form& { return forms[i]; });
}
void walkBindingBlock(std::span<const Form> forms, BindingSink<const Form>& sink) {
  BindingWalk<const Form>(sink).block(forms.size(), [&](size_t i) -> const Form& { return forms[i]; });
}
void walkBindingBlock(std::span<Form* const> forms, BindingSink<Form>& sink) {
  BindingWalk<Form>(sink).block(forms.size(), [&](size_t i) -> Form& { return *forms[i]; });
}
void walkBindingForm(Form& form, BindingSink<Form>& sink) { BindingWalk<Form>(sink).form(form); }
void walkBindingForm(const Form& form, BindingSink<const Form>& sink) { BindingWalk<const Form>(sink).form(form); }
void walkBindingTerm(Term& term, BindingSink<Form>& sink) { BindingWalk<Form>(sink).term(term); }
void walkBindingTerm(const Term& term, BindingSink<const Form>& sink) { BindingWalk<const Form>(sink).term(term); }
void walkBindingFormUntil(const Form& form, int64_t offset, BindingSink<const Form>& sink) {
  BindingWalk<const Form>(sink, offset).form(form);
}

}  // namespace tavrine::phase0
