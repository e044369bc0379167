// Template macros: the argument-binding rule shared by every macro kind
// that takes parameters, and the substitution of arguments into a template.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "expander/macro_definition.h"
#include "phase0/syntax/syntax_tree.h"

namespace tavrine::expander {

using namespace tavrine::phase0;

// What one parameter is bound to: one inline term, or forms of the block.
// Both point into the invocation form, which outlives the bindings.
struct macroArgument {
  const Term* term = nullptr;
  std::span<const Form> forms;
  bool block() const { return term == nullptr; }
};

// In parameter order.
using ArgumentBindings = std::vector<std::pair<std::string, macroArgument>>;

// "macro NAME expects %d arguments" at the invocation, the declaration as the
// secondary span.
Diagnostic macroArityDiagnostic(const Form& invocation, const macroDefinition& definition);
// n inline terms, c block forms, p parameters: the first n parameters take
// the terms; then one parameter left takes the whole block, r >= 2 left
// take one block form each when c = r; anything else is the arity
// diagnostic.
std::expected<ArgumentBindings, Diagnostic> bindMacroArguments(const Form& invocation,
                                                               const macroDefinition& definition);
// The argument bound to `name`, or null.
const macroArgument* boundArgument(const ArgumentBindings& bindings, std::string_view name);

// Replaces every parameter occurrence of the template forms by a copy of
// its argument; forms take the invocation's span, terms keep their own.
// The forms are the caller's copies and are rewritten in place. Diagnostics
// point into the template (the caller gives them the defining module).
std::expected<void, Diagnostic> substituteForms(std::vector<Form>& forms, const ArgumentBindings& bindings,
                                                const Span& invocation);

}  // namespace tavrine::expander
