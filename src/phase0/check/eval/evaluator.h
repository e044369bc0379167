// The tree-walking evaluator's entry points, as the session, the application
// model, the checker and the expander call them.
//
// Every evaluation returns a value and a diagnostic that is absent on
// success; when it is present the value is meaningless and the caller
// returns the diagnostic at once. Diagnostics made here carry a code, a
// message and a primary span only; the session adds the module path of its
// registration passes.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "phase0/check/eval/environment.h"
#include "phase0/check/session/session.h"
#include "phase0/syntax/syntax_tree.h"
#include "phase0/syntax/type_reference.h"
#include "value/value.h"

namespace tavrine::phase0 {

struct EvalResult {
  value::Value value;
  std::optional<Diagnostic> diagnostic;

  bool ok() const { return !diagnostic; }
};

// One term in `env`.
EvalResult evalTerm(Session& session, const Env& env, const Term& term);
// One form (a line with its block) in `env`.
EvalResult evalForm(Session& session, const Env& env, const Form& form);
// The forms in order, in a copy of `env`; the last form's value.
EvalResult evalBlock(Session& session, std::span<const Form> forms, const Env& env);

// Calls a function by name: a qualified name, a builtin's or a
// constructor's. `runAsyncNow` runs an async function's body at once instead
// of making a task. Checks arity, argument and result types, and turns a `?`
// propagation into the call's result.
EvalResult callInternal(Session& session, std::string_view name, std::vector<value::Value> args,
                        const Span& span, bool runAsyncNow);

// A deep copy of a runtime value. Values are immutable, so sharing is
// indistinguishable from copying wherever nothing is written in place.
value::Value cloneValue(const value::Value& v);

// The session's stack bytecode of a function body, or null when a parameter
// is not a one-part name or an annotation, or the body uses a construct the
// stack compiler does not take.
std::shared_ptr<bytecodeFunction> compileBytecodeFunction(Session& session, std::string_view module,
                                                          std::span<const Term> params,
                                                          std::span<const Form> body);

// --- Calls, type checks and budgets that the builtins and the session
// bytecode use (the calls and type-check part provides them) ------------

// Calls a runtime value: a function value (named or anonymous) or a record
// type; anything else is "expected a function".
EvalResult callValue(Session& session, const value::Value& callee, std::vector<value::Value> args,
                     const Span& span);
// Calls a function value; `awaited` runs an async one's body at once.
EvalResult callFunctionValue(Session& session, const value::Value& function, std::vector<value::Value> args,
                             const Span& span, bool awaited);
// Whether `v` belongs to the resolved type reference `type`.
bool valueMatchesType(Session& session, const value::Value& v, const TypeRef& type);
// Matches `v` against `type`, binding the type parameters it meets in
// `bindings`; false on a mismatch.
bool inferTypeBindings(Session& session, const value::Value& v, const TypeRef& type,
                       const std::vector<std::string>& typeParams, TypeSubstitution& bindings);
// The instance name Name<A,B> of generic `name` under `bindings`, or
// nullopt when some parameter is unbound.
std::optional<std::string> instantiateNominalType(std::string_view name, const std::vector<std::string>& typeParams,
                                                  const TypeSubstitution& bindings);
// A generic function's result with the descriptors of its type parameters
// erased, as a call returns it.
value::Value eraseGenericResultDescriptors(Session& session, value::Value v, const TypeRef& declaredReturn,
                                           const std::vector<std::string>& typeParams);
// The check an annotated flat `let` makes of its value ("let %s must be %s,
// got %s" at `valueSpan`); none for a plain binder.
std::optional<Diagnostic> checkLetAnnotation(Session& session, const Env& env, const Term& binder,
                                             const value::Value& v, const Span& valueSpan);
// Takes `steps` from the current top-level evaluation's step budget; the
// one S0006 diagnostic at `span` when it runs out.
std::optional<Diagnostic> chargeEvaluationSteps(Session& session, int64_t steps, const Span& span);

// A fresh environment for code of `module` (the session provides it).
Env moduleEnv(Session& session, std::string_view module);

}  // namespace tavrine::phase0
