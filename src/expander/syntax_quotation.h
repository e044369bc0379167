// Syntax quotation: source written under a `syntax` line becomes syntax
// objects without being evaluated, carrying the module scope of its module
// and the introduction scope of the expansion in progress; the escapes
// `unsyntax` and `splice-syntax` evaluate one expression and insert the
// syntax it yields.
//
// The evaluation of escape expressions is the caller's: the evaluator hands
// its own term and form evaluation in, and rule templates without a
// transformer session use the pattern-variable operands below.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "expander/syntax_object.h"
#include "expander/transformer_session.h"
#include "phase0/syntax/syntax_tree.h"

namespace tavrine::expander {

using namespace tavrine::phase0;

// Evaluates the one expression of an escape in the quotation's environment.
// nullopt: the value is not a syntax object.
class QuotationOperands {
 public:
  virtual ~QuotationOperands() = default;
  virtual std::expected<std::optional<Syntax>, Diagnostic> evalTerm(const Term& term) = 0;
  virtual std::expected<std::optional<Syntax>, Diagnostic> evalForm(const Form& form) = 0;
};

// The expansion state a quotation reads: the run's counter (null outside an
// expansion: quotation is refused), its module scopes (extended for a
// module that has none yet) and the introduction scope of the running
// expansion, if any.
struct QuotationState {
  SyntaxContext* context = nullptr;
  ModuleScopes* moduleScopes = nullptr;
  std::shared_ptr<const Scope> introduction;
};

// One quotation form written in `module`: its one syntax object, or the
// sequence of its objects when it quotes none or several.
std::expected<Syntax, Diagnostic> evalSyntaxQuote(const Form& quotation, const std::string& module,
                                                  QuotationState& state, QuotationOperands& operands);

// The operands of a rule template evaluated outside any session: a pattern
// variable gives what it matched, a nested quotation is quoted; anything
// else needs the evaluator.
class PatternVariableOperands : public QuotationOperands {
 public:
  PatternVariableOperands(const SyntaxBindings& bindings, const std::string& module, QuotationState& state)
      : bindings_(bindings), module_(module), state_(state) {}
  std::expected<std::optional<Syntax>, Diagnostic> evalTerm(const Term& term) override;
  std::expected<std::optional<Syntax>, Diagnostic> evalForm(const Form& form) override;

 private:
  const SyntaxBindings& bindings_;
  const std::string& module_;
  QuotationState& state_;
};

}  // namespace tavrine::expander
