// A builtin named as a value becomes an ordinary anonymous function that
// applies the builtin to its parameters:
//   fn [builtin-argument-1 builtin-argument-2]
//     b builtin-argument-1 builtin-argument-2
// so calls through values need nothing of their own for builtins.
#include "compiler/assembly/syntax_helpers.h"
#include "compiler/function_builder.h"
#include "compiler/program_compiler.h"
#include "phase0/syntax/syntax_clone.h"

namespace tavrine::compiler {

using phase0::Form;
using phase0::Term;
using phase0::TermKind;

Expected<Reg> functionBuilder::compileBuiltinFunctionValue(const Term& term, int arity) {
  std::vector<Term> parameters;
  for (int i = 1; i <= arity; ++i) parameters.push_back(pathTerm("builtin-argument-" + std::to_string(i), term.span));

  Form body;
  body.span = term.span;
  body.terms.push_back(phase0::cloneTerm(term));
  for (const Term& p : parameters) body.terms.push_back(phase0::cloneTerm(p));

  // The form outlives this call: the nested function may be looked up by it.
  Form& head = program->newForm();
  head.span = term.span;
  head.terms.push_back(pathTerm("fn", term.span));
  Term list;
  list.kind = TermKind::Vector;
  list.items = std::move(parameters);
  list.span = term.span;
  head.terms.push_back(std::move(list));
  head.children.push_back(std::move(body));
  return compileAnonymousFunction(head, false);
}

}  // namespace tavrine::compiler
