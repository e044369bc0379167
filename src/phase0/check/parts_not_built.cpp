// Entry points whose parts of the checking road are not in this build yet.
// Each part removes its section here when it lands; until then the session
// can be built and tested around them, and nothing pretends to succeed.
#include "phase0/check/appmodel/app_model.h"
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

// --- application model ------------------------------------------------------
std::optional<Diagnostic> compileApp(Session&, const Form& appForm, std::string_view) {
  return notBuilt(appForm.span, "the application model");
}
std::optional<Diagnostic> applyUpdateResult(Session&, const value::Value&, const Span& span) {
  return notBuilt(span, "the application model");
}
std::optional<Diagnostic> replaceModel(Session&, const value::Value&, const Span& span, std::string_view) {
  return notBuilt(span, "the application model");
}
bool containsTaskValue(const value::Value&) { return false; }
EvalResult evalCommand(Session&, const Form& form, const Env&) { return {{}, notBuilt(form.span, "commands")}; }
std::optional<Diagnostic> actionArguments(Session&, std::string_view, const Span& span, const value::Value&) {
  return notBuilt(span, "event actions");
}
EvalResult renderBlock(Session&, std::span<const Form> body, const Env&) {
  return {{}, notBuilt(body.empty() ? Span{} : body.front().span, "view rendering")};
}
EvalResult render(Session&, const Form& form, const Env&) { return {{}, notBuilt(form.span, "view rendering")}; }
std::optional<Diagnostic> validateCanvas(const View& canvas) { return notBuilt(canvas.Span, "canvas checks"); }
EvalResult terminalDrawing(std::string_view, std::span<const value::Value>, const Span& span) {
  return {{}, notBuilt(span, "terminal drawings")};
}
EvalResult evalTerminal(Session&, const Form& form, const Env&) {
  return {{}, notBuilt(form.span, "terminal screens")};
}
EvalResult evalWorkspace(Session&, const Form& form, const Env&) { return {{}, notBuilt(form.span, "workspaces")}; }


}  // namespace tavrine::phase0
