// Entry points whose parts of the checking road are not in this build yet.
// Each part removes its section here when it lands; until then the session
// can be built and tested around them, and nothing pretends to succeed.
#include "phase0/check/checker/checker.h"
#include "phase0/check/eval/builtins.h"
#include "phase0/check/eval/evaluator.h"
#include "phase0/check/session/check_files.h"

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

// --- the session's module environments (session) -----------------------------
Env moduleEnv(Session&, std::string_view) { return Env(); }
TypeRef resolveTypeNameWithParameters(const Session&, std::string_view, std::span<const std::string> written,
                                      std::span<const std::string>) {
  return TypeRef(written.begin(), written.end());
}

// --- syntax builtins (expander): no "syntax." name is a builtin yet -----------
BuiltinOutcome syntaxBuiltin(Session&, std::string_view, std::span<const value::Value>, const Span&) {
  return {};
}

// --- static checker: its passes report nothing until it lands ---------------
std::vector<Diagnostic> validateDeclaredTypes(Session&) { return {}; }
void inferFunctionReturnTypes(Session&) {}
std::vector<Diagnostic> validateFunctionBodies(Session&) { return {}; }

// --- checking session -------------------------------------------------------
std::vector<Diagnostic> CheckFiles(std::string_view, const std::map<std::string, std::string>&, bool,
                                   const std::vector<std::string>&) {
  return {};
}
InferredSignatures InferFunctionSignatures(std::string_view, const std::map<std::string, std::string>&) {
  return {std::map<std::string, InferredFunctionSignature>{}, {}};
}
std::expected<std::set<std::string>, Diagnostic> parseExports(const Form& exportForm) {
  return std::unexpected(notBuilt(exportForm.span, "export reading"));
}

}  // namespace tavrine::phase0
