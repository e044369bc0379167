// The functions of a program as assembly walks them, and the parameter
// bindings that the speculative and the final lowering of a body share.
#pragma once

#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/program_compiler.h"

namespace tavrine::compiler {

struct functionForm {
  phase0::Form* form = nullptr;
  // Qualified: the key of its symbol, which no pass removes while the
  // forms are lowered, so the program keeps one copy of each name.
  const std::string& name;
  // Kept by a held form (see shownForm), so always there, though not
  // always at one address.
  const phase0::Term* nameTerm() const { return &form->terms[1]; }
  // The parameter terms: of a held form only while its terms are shown.
  std::span<const phase0::Term> parameters() const {
    const auto& items = form->terms[2].items;
    return {items.begin(), items.end()};
  }
  bool hasBody() const { return !form->children.empty() || form->holdsChildren(); }
};

// A large program's definitions are held as images between the passes
// (phase0::Form::hold), all but their head and name: a pass that reads one
// shows its terms, and with `children` its body too, for as long as this
// guard lives. What is shown already, by an enclosing guard or for good,
// stays as it is.
class shownForm {
 public:
  shownForm(const programCompiler& program, phase0::Form& form, bool children = true)
      : program_(program),
        form_(form),
        terms_(!form.heldTermsShown()),
        children_(children && !form.heldChildrenShown()) {
    if (terms_ || children_) program_.showHeld(form_, terms_, children_);
  }
  ~shownForm() {
    if (terms_ || children_) program_.hideHeld(form_, terms_, children_);
  }
  shownForm(const shownForm&) = delete;
  shownForm& operator=(const shownForm&) = delete;

 private:
  const programCompiler& program_;
  phase0::Form& form_;
  bool terms_;
  bool children_;
};

// Binds the parameters for a speculative lowering: each takes its
// template and the kind, record, variant and type the symbol knows. False
// when the registers run out or a pattern does not bind.
bool bindSpeculativeParameters(functionBuilder& b, const functionForm& f, const functionSymbol& sym,
                               std::vector<Reg>& registers);

// Binds the parameters for the final lowering: untyped parameters hold
// boxed values, and closed parameters (`closed`) and those of a function
// made concrete take the symbol's kind and names.
Expected<void> bindFinalParameters(functionBuilder& b, const functionForm& f, const functionSymbol& sym,
                                   const std::set<int>* closed, bool concrete, std::vector<Reg>& registers);

// Appends the text of every path term in the forms to `out`, in the order
// of the forms, as often as each occurs.
void collectPathTexts(std::span<const phase0::Form> forms, std::vector<std::string_view>& out);

// `again` for the second inference, after specialisation changed
// signatures.
void inferFunctionSignaturesAffected(programCompiler& program, const std::vector<functionForm>& functions,
                                     bool again = false);
void specializeClosedIntegerParameters(programCompiler& program, const std::vector<functionForm>& functions,
                                       const FormList& entry);

// The set of functions named as values anywhere but at the head of a call.
std::set<std::string> escapedFunctionValues(const programCompiler& program, const std::vector<functionForm>& functions,
                                            const FormList& entry);

Expected<void> lowerFunction(programCompiler& program, const functionForm& f);
Expected<void> lowerEntry(programCompiler& program, const std::vector<functionForm>& functions,
                          const FormList& entry);

}  // namespace tavrine::compiler
