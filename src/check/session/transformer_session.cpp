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
#include "check/session/check_memory.h"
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
  explicit CheckingTransformerSession(std::shared_ptr<Session> session) : session_(std::move(session)) {}
  // Given back to `memory` under `key` when the run ends.
  CheckingTransformerSession(std::shared_ptr<Session> session, CheckMemory* memory, std::string key)
      : session_(std::move(session)), memory_(memory), key_(std::move(key)) {}
  ~CheckingTransformerSession() override {
    if (!memory_ || !session_) return;
    // Nothing of the run stays: its scope counter and module scopes end
    // with it, and so may the forms it derived from, whose addresses a
    // later run's forms could take.
    session_->syntaxContext.reset();
    session_->syntaxModuleScopes = nullptr;
    session_->syntaxIntroductionScope.reset();
    session_->syntaxInvocation.reset();
    session_->derivedForms.clear();
    session_->viewLineRewrites.clear();
    memory_->keepTransformerSession(std::move(key_), std::move(session_));
  }
  CheckingTransformerSession(const CheckingTransformerSession&) = delete;
  CheckingTransformerSession& operator=(const CheckingTransformerSession&) = delete;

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
  std::shared_ptr<Session> session_;  // the run's alone
  CheckMemory* memory_ = nullptr;
  std::string key_;
};

std::expected<std::unique_ptr<TransformerSession>, std::vector<Diagnostic>> buildTransformerSession(
    TransformerSessionRequest request) {
  SessionResult built = newSession(std::move(request.units), request.span, request.entry, {}, false, {});
  if (!built.session) return std::unexpected(std::move(built.diagnostics));
  built.session->syntaxContext = request.context;
  built.session->syntaxModuleScopes = request.moduleScopes;
  return std::make_unique<CheckingTransformerSession>(std::move(built.session));
}

// The key a session over `request`'s units is kept under, or empty when
// the session may differ from run to run: a unit that is not a standard
// module (or is the project's own file at a standard path), or that
// declares a constant, whose value a run could make from its own scopes.
std::string keptSessionKey(const TransformerSessionRequest& request,
                           const std::set<std::string, std::less<>>& projectStandardPaths) {
  // A run without procedural macros asks for an empty session, made at once.
  if (request.units.empty()) return {};
  std::string key = request.entry;
  key += '\0';
  key += std::to_string(request.span.start.offset) + ":" + std::to_string(request.span.end.offset);
  for (const moduleUnit& unit : request.units) {
    if (!unit.name.starts_with("std/") || projectStandardPaths.contains(unit.name)) return {};
    for (const Form* form : unit.forms)
      if (form->Head() == "const") return {};
    key += '\0';
    key += unit.name;
  }
  return key;
}

}  // namespace

ExpansionServices rememberingExpansionServices(CheckMemory& memory,
                                               std::set<std::string, std::less<>> projectStandardPaths) {
  return ExpansionServices{[&memory, paths = std::move(projectStandardPaths)](TransformerSessionRequest request)
                               -> std::expected<std::unique_ptr<TransformerSession>, std::vector<Diagnostic>> {
    std::string key = keptSessionKey(request, paths);
    if (key.empty()) return buildTransformerSession(std::move(request));
    // Taken out of the memory, so no other run holds it meanwhile.
    std::shared_ptr<Session> session = memory.takeTransformerSession(key);
    if (!session) {
      SessionResult built = newSession(std::move(request.units), request.span, request.entry, {}, false, {});
      if (!built.session) return std::unexpected(std::move(built.diagnostics));
      session = std::move(built.session);
    }
    session->syntaxContext = request.context;
    session->syntaxModuleScopes = request.moduleScopes;
    return std::make_unique<CheckingTransformerSession>(std::move(session), &memory, std::move(key));
  }};
}

const ExpansionServices& checkingExpansionServices() {
  static const ExpansionServices services{buildTransformerSession};
  return services;
}

}  // namespace tavrine::check
