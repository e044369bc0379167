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
  // Qualified: the key of its symbol, which no pass removes, so the
  // program keeps one copy of each name.
  const std::string& name;
  const phase0::Term* nameTerm = nullptr;
  std::span<const phase0::Term> parameters;
  bool hasBody() const { return !form->children.empty(); }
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
