// Entry points whose parts of the checking road are not in this build yet.
// Each part removes its section here when it lands; until then the session
// can be built and tested around them, and nothing pretends to succeed.
#include "phase0/check/eval/builtins.h"
#include "phase0/check/eval/evaluator.h"

namespace tavrine::phase0 {

namespace {

Diagnostic notBuilt(const Span& span, std::string_view what) {
  Diagnostic d;
  d.code = "S0006";
  d.message = std::string(what) + " is not available in this build";
  d.primary = span;
  return d;
}

}  // namespace

// --- evaluator: the special forms of other owners ---------------------------
// `syntax` (the macro expander): quotation works only during macro expansion.
EvalResult evalSyntaxQuote(Session&, const Form& form, const Env&) {
  Diagnostic d;
  d.code = "S0010";
  d.message = "syntax quotation is available only during macro expansion";
  d.primary = form.span;
  return {{}, d};
}

// --- syntax builtins (expander): no "syntax." name is a builtin yet -----------
BuiltinOutcome syntaxBuiltin(Session&, std::string_view, std::span<const value::Value>, const Span&) {
  return {};
}


}  // namespace tavrine::phase0
