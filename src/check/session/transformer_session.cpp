// A transformer runs user code at expansion time, on every compile, check
// and editor keystroke. Each call is one top-level evaluation under the
// evaluator's step and depth bounds; running past one is reported where
// the user can act on it, at the invocation, as the expander's own S0010.
#include "check/session/transformer_session.h"

#include <utility>

#include "check/eval/budget.h"
#include "check/eval/evaluator.h"
#include "check/eval/syntax_quote.h"
#include "check/eval/syntax_values.h"
#include "check/session/construction.h"
#include "check/session/module_values.h"
#include "support/diagnostic_codes.h"

namespace tavrine::check {

using namespace tavrine::phase0;
using namespace tavrine::expander;

namespace {

using Returned = std::expected<std::optional<Syntax>, Diagnostic>;

// Sets the invocation's state for one call and puts the earlier back.
class RunningInvocation {
 public:
  RunningInvocation(Session& session, const SyntaxSource& invocation, std::shared_ptr<const Scope> introduction,
                    std::vector<SyntaxSource> bodies)
      : session_(session),
        introduction_(std::exchange(session.syntaxIntroductionScope, std::move(introduction))),
        invocation_(std::exchange(session.syntaxInvocation,
                                  Session::runningInvocation{invocation, std::move(bodies)})) {}
  ~RunningInvocation() {
    session_.syntaxIntroductionScope = std::move(introduction_);
    session_.syntaxInvocation = std::move(invocation_);
  }
  RunningInvocation(const RunningInvocation&) = delete;
  RunningInvocation& operator=(const RunningInvocation&) = delete;

 private:
  Session& session_;
  std::shared_ptr<const Scope> introduction_;
  std::optional<Session::runningInvocation> invocation_;
};

Returned returned(EvalResult r, const SyntaxSource& invocation) {
  if (!r.ok()) {
    Diagnostic d = std::move(*r.diagnostic);
    if (isEvalLimit(d)) {
      d.code = diag::kMacroExpansion;
      d.primary = invocation.span;
      d.path = invocation.module;
      d.secondary.clear();
    }
    return std::unexpected(std::move(d));
  }
  if (const Syntax* s = asSyntax(r.value)) return *s;
  return std::nullopt;
}

class CheckingTransformerSession final : public TransformerSession {
 public:
  explicit CheckingTransformerSession(std::unique_ptr<Session> session) : session_(std::move(session)) {}

  Returned callTransformer(const std::string& name, std::vector<Syntax> arguments, const SyntaxSource& invocation,
                           std::shared_ptr<const Scope> introduction) override {
    std::vector<SyntaxSource> bodies;
    std::vector<value::Value> values;
    values.reserve(arguments.size());
    for (Syntax& a : arguments) {
      if (a.kind == SyntaxKind::Sequence) bodies.push_back(a.source);
      values.push_back(syntaxValue(std::move(a)));
    }
    RunningInvocation running(*session_, invocation, std::move(introduction), std::move(bodies));
    return returned(callInternal(*session_, name, std::move(values), invocation.span, false), invocation);
  }

  Returned evalTemplate(const Form& quotation, const SyntaxBindings& bindings, const std::string& module,
                        const SyntaxSource& invocation, std::shared_ptr<const Scope> introduction) override {
    Env env(*sharedModuleEnv(*session_, module));
    env.set(kHiddenModule, value::makeString(module));
    for (const auto& [name, value] : bindings) env.set(name, syntaxValue(value));
    RunningInvocation running(*session_, invocation, std::move(introduction), {});
    // One bound for the whole template, however many escapes it has.
    TopLevelEvaluation evaluation(*session_);
    return returned(evalSyntaxQuote(*session_, quotation, env), invocation);
  }

 private:
  std::unique_ptr<Session> session_;
};

std::expected<std::unique_ptr<TransformerSession>, std::vector<Diagnostic>> buildTransformerSession(
    TransformerSessionRequest request) {
  SessionResult built = newSession(std::move(request.units), request.span, request.entry, {}, false, {});
  if (!built.session) return std::unexpected(std::move(built.diagnostics));
  built.session->syntaxContext = request.context;
  built.session->syntaxModuleScopes = request.moduleScopes;
  return std::make_unique<CheckingTransformerSession>(std::move(built.session));
}

}  // namespace

const ExpansionServices& checkingExpansionServices() {
  static const ExpansionServices services{buildTransformerSession};
  return services;
}

}  // namespace tavrine::check
