/*
 * Evaluates a syntax quotation by handing the form, its module path and the session's expansion
 * state to the expander, which calls back through SessionOperands to evaluate escapes.
 */
#include "check/eval/syntax_quote.h"

#include "check/eval/syntax_values.h"
#include "expander/syntax_quotation.h"
#include "value/plain.h"

namespace tavrine::check {

using namespace tavrine::phase0;
using namespace tavrine::expander;

namespace {

using Operand = std::expected<std::optional<Syntax>, Diagnostic>;

// There are three outcomes: a failed evaluation passes on its diagnostic, a syntax object is
// copied out, and any other value gives an empty optional, which is not an error here.
Operand syntaxOf(EvalResult r) {
  if (!r.ok()) return std::unexpected(std::move(*r.diagnostic));
  if (const Syntax* s = asSyntax(r.value)) return *s;
  return std::nullopt;
}

// Escapes are ordinary expressions of the session.
class SessionOperands final : public QuotationOperands {
 public:
  SessionOperands(Session& session, const Env& env) : session_(session), env_(env) {}
  Operand evalTerm(const Term& term) override { return syntaxOf(check::evalTerm(session_, env_, term)); }
  Operand evalForm(const Form& form) override { return syntaxOf(check::evalForm(session_, env_, form)); }

 private:
  // Both are borrowed, so the session and environment must outlive this object.
  Session& session_;
  const Env& env_;
};

}  // namespace

EvalResult evalSyntaxQuote(Session& session, const Form& form, const Env& env) {
  std::string module;
  if (const value::Value* hidden = env.find(kHiddenModule))
    if (const value::String* path = value::asString(*hidden)) module = std::string(path->text());
  QuotationState state{session.syntaxContext.get(), session.syntaxModuleScopes, session.syntaxIntroductionScope};
  SessionOperands operands(session, env);
  // The fourth argument selects the quotation overload, so this is not recursion.
  auto quoted = evalSyntaxQuote(form, module, state, operands);
  if (!quoted) return EvalResult{{}, std::move(quoted.error())};
  return EvalResult{syntaxValue(std::move(*quoted)), std::nullopt};
}

}  // namespace tavrine::check
