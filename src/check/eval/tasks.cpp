// `await`: the one place a task is performed. Awaiting is synchronous: the
// task runs at once, nested in the `await` form. A checking session has no
// host, so a host task ends in an `Error` naming the missing facility; async
// functions and closures do run.
#include <string>

#include "check/eval/builtins.h"
#include "check/eval/values.h"
#include "phase0/syntax/syntax_clone.h"
#include "runtimecontract/host_tasks.h"
#include "support/diagnostic_codes.h"
#include "value/plain.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

Diagnostic awaitDiagnostic(const char* code, std::string message, const Span& span) {
  Diagnostic d;
  d.code = code;
  d.message = std::move(message);
  d.primary = span;
  return d;
}

bool awaitAllowed(const Env& env) {
  const value::Value* flag = env.find(kHiddenAsync);
  return flag && flag->isBool() && flag->asBool();
}

// The rest of an `await` line as a form of its own, with the line's block:
// made once per written line.
const Form& awaitedRest(Session& session, const Form& form) {
  auto [it, added] = session.derivedForms.try_emplace(&form);
  if (added) {
    auto rest = std::make_shared<Form>(cloneForm(form));
    rest->terms.erase(rest->terms.begin(), rest->terms.begin() + 1);
    it->second = std::move(rest);
  }
  return *it->second;
}

EvalResult runTask(Session& session, const TaskValue& task, const Span& span) {
  if (task.kind == "function") return callInternal(session, task.name, task.args, span, true);
  if (task.kind == "closure") {
    const auto* callable = dynamic_cast<const FunctionValue*>(task.callable.object());
    if (!callable) return {{}, awaitDiagnostic(diag::kWrongKind, "await expects a Task value", span)};
    return callFunctionValue(session, *callable, task.args, span, true);
  }
  // A host task. The host is asked for its facility before any argument is
  // looked at; no checking session has one.
  const runtimecontract::HostTask* host = runtimecontract::FindHostTask(task.kind);
  std::string message = host ? std::string(host->unavailableMessage) : task.kind + " is unavailable in this host";
  return {resultError(value::makeString(std::move(message))), std::nullopt};
}

}  // namespace

EvalResult evalAwait(Session& session, const Form& form, const Env& env) {
  if (!awaitAllowed(env))
    return {{}, awaitDiagnostic(diag::kWrongKind, "await may only be used inside an async function", form.span)};
  const Form* awaited = nullptr;
  if (form.terms.size() >= 2) {
    awaited = &awaitedRest(session, form);
  } else if (form.terms.size() == 1 && form.children.size() == 1) {
    awaited = &form.children[0];
  } else {
    return {{}, awaitDiagnostic(diag::kArity, "await expects one task expression", form.span)};
  }
  EvalResult r = evalForm(session, env, *awaited);
  if (!r.ok()) return r;
  const auto* task = dynamic_cast<const TaskValue*>(r.value.object());
  if (!task) return {{}, awaitDiagnostic(diag::kWrongKind, "await expects a Task value", awaited->span)};
  // Keep the task alive while it runs: its body may rebind what held it.
  value::Value held = std::move(r.value);
  return runTask(session, *task, form.span);
}

}  // namespace tavrine::check
