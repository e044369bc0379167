// The one walk of what a program's forms bind and where each name is seen,
// read from the binding shapes of special_forms.def. The macro expander's
// hygiene, the compiler's name qualification and the editor's scopes each
// keep their own table of names and let this walk tell them when a scope
// opens, when a pattern's names become visible and which terms are read
// where they stand.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>

#include "phase0/special_forms.h"
#include "phase0/syntax/syntax_tree.h"

namespace tavrine::phase0 {

// What a pattern binds as, for the users that name it.
enum class BinderKind : uint8_t { Local, Parameter, Loop, Pattern };

// A function's body (which its parameters open) or any other reach.
enum class ScopeKind : uint8_t { Block, Function };

// Where a form's binders stand, read from its head's binding shape and its
// terms. Each tree (the reader's forms, the expander's syntax objects) walks
// in its own way, but every one reads the shapes here, so a binding form
// taught to special_forms.def reaches them all.
enum class BindingReading : uint8_t { Plain, Let, Function, Loop, Match, Implementation };
struct BindingPlace {
  BindingReading reading = BindingReading::Plain;
  size_t params = 0;  // for Function: the term that is the parameter vector
};

// `Terms` tells of one form's terms in its own tree: size(), isVector(i),
// isWord(i, word) and isPattern(i) (a binding pattern).
template <class Terms>
constexpr BindingPlace readBindingPlace(std::string_view head, const Terms& terms) {
  const size_t n = terms.size();
  auto vectorAt = [&](size_t i) { return n > i && terms.isVector(i); };
  auto function = [](size_t at) { return BindingPlace{BindingReading::Function, at}; };
  switch (bindingShape(head)) {
    case BindingShape::Let:
      if (n >= 2 && terms.isPattern(1)) return {BindingReading::Let};
      break;
    case BindingShape::Function:
      if (vectorAt(1)) return function(1);
      break;
    case BindingShape::Async:
      // `async fn [params]` exactly, as the forms that lower it read it.
      if (n == 3 && terms.isWord(1, "fn") && vectorAt(2)) return function(2);
      if (n >= 4 && terms.isWord(1, "def") && vectorAt(3)) return function(3);
      break;
    case BindingShape::Definition:
      if (vectorAt(2)) return function(2);
      break;
    case BindingShape::Loop:
      if (n >= 4 && terms.isPattern(1)) return {BindingReading::Loop};
      break;
    case BindingShape::Match:
      if (n >= 2) return {BindingReading::Match};
      break;
    case BindingShape::Implementation: return {BindingReading::Implementation};
    case BindingShape::Plain: break;
  }
  return {};
}

// `F` is Form for a walk that changes terms in place, const Form for one
// that only reads.
template <class F>
class BindingSink {
 public:
  using TermT = std::conditional_t<std::is_const_v<F>, const Term, Term>;
  virtual ~BindingSink() = default;

  // A term read where it stands: every term of an expression, the items of
  // a vector after the vector itself; the forms in a group or in a string's
  // interpolations are walked after it.
  virtual void reference(TermT& term) = 0;
  // A pattern (a binding pattern, or one parameter) as its form is
  // entered, before any other term of that form is read.
  virtual void declare(TermT&, BinderKind) {}
  // The form whose patterns the next calls of bind bind: a `let`, a
  // function (`fn`, `def`, a method), a `for` or a `match` case.
  virtual void binder(F&) {}
  // The pattern's names are seen from here until the innermost open scope
  // closes.
  virtual void bind(TermT& pattern, BinderKind kind) = 0;
  // The first term of a `match` case: a case name, read in no local scope.
  virtual void caseName(TermT&) {}
  // A scope opens (`owner` is the form that opens it, or null for a bare
  // block); close ends the latest one still open.
  virtual void open(ScopeKind kind, const Form* owner) = 0;
  virtual void close() = 0;
};

// A block: its forms in order in a scope of its own (opened at its first
// flat `let`), each flat `let`'s names seen by the forms after it. Nested forms continue on a fresh stack
// segment past the reserve, so no input depth overflows the native stack.
void walkBindingBlock(std::span<Form> forms, BindingSink<Form>& sink);
void walkBindingBlock(std::span<const Form> forms, BindingSink<const Form>& sink);
void walkBindingBlock(std::span<Form* const> forms, BindingSink<Form>& sink);
// One form, whose names are seen only inside it.
void walkBindingForm(Form& form, BindingSink<Form>& sink);
void walkBindingForm(const Form& form, BindingSink<const Form>& sink);
// One term read where it stands, with the forms it holds.
void walkBindingTerm(Term& term, BindingSink<Form>& sink);
void walkBindingTerm(const Term& term, BindingSink<const Form>& sink);
// One form as far as `offset`, for what is seen there: the walk ends at the
// first form or term that starts after the offset, or when the form that
// holds the offset is done, and the scopes open at that moment are never
// closed. A flat `let` binds only once the offset is past its end.
void walkBindingFormUntil(const Form& form, int64_t offset, BindingSink<const Form>& sink);

}  // namespace tavrine::phase0
