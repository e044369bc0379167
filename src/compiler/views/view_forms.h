// What view lowering builds around written forms: generated terms and
// forms, written forms lent to them, and the bound on view nesting.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "compiler/function_builder.h"
#include "phase0/style/style_terms.h"

namespace tavrine::compiler {

using phase0::style::keywordTerm;
using phase0::style::pathTerm;

// Generated syntax for one lowering step. A written form that becomes the
// body of a generated function is moved in rather than copied (a copy per
// level would make a deep view tree cost its size times its depth), and is
// moved back when the store goes away, so the program's forms are intact
// for any later lowering of the same function.
class viewForms {
 public:
  viewForms() = default;
  viewForms(const viewForms&) = delete;
  viewForms& operator=(const viewForms&) = delete;
  ~viewForms();

  phase0::Term& term(phase0::Term t) { return terms_.emplace_back(std::move(t)); }
  phase0::Form& form() { return forms_.emplace_back(); }
  // A form made here: the path `fn` and a parameter vector, all at `span`.
  phase0::Form& functionForm(const phase0::Span& span, std::vector<phase0::Term> parameters = {});

  // Appends the written form to `into` for this store's lifetime.
  void lend(const phase0::Form& original, phase0::CompactList<phase0::Form>& into);
  // Appends a one-term form holding the written term, at the term's span.
  void lendTerm(const phase0::Term& original, phase0::CompactList<phase0::Form>& into);
  // Swaps the written form's children into the empty `into`.
  void lendChildren(const phase0::Form& original, phase0::CompactList<phase0::Form>& into);

 private:
  enum class loanKind { Form, Term, Children };
  struct loan {
    loanKind kind;
    void* home;
    phase0::CompactList<phase0::Form>* away;
    size_t index;
  };
  std::deque<phase0::Term> terms_;
  std::deque<phase0::Form> forms_;
  std::vector<loan> loans_;
};

// Counts the view routines active on this thread; forms nested deeper than
// the bound fail at the form instead of exhausting the C++ stack. The
// outermost view form is measured once, iteratively, before anything walks
// it recursively (capture preloading follows the whole tree).
class viewNesting {
 public:
  static constexpr size_t kLimit = 1024;  // view routines active at once
  // Levels of forms and terms in the outermost view form; the reader's own
  // caps keep any source text well below it.
  static constexpr size_t kSyntaxLimit = 2048;
  viewNesting() { ++depth_; }
  ~viewNesting() { --depth_; }
  viewNesting(const viewNesting&) = delete;
  viewNesting& operator=(const viewNesting&) = delete;

  // The nesting error when the form is too deep here, else nothing.
  Expected<void> check(const functionBuilder& b, const phase0::Form& form) const;

 private:
  // Constant-initialised, so every access is a plain thread-local load
  // rather than a call through an initialisation wrapper.
  static constinit thread_local size_t depth_;
};

// Term and form depth of the form, counting at most `limit` levels
// (a result above `limit` means deeper). Iterative.
size_t syntaxDepth(const phase0::Form& form, size_t limit);

}  // namespace tavrine::compiler
