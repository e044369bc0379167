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

// Names a body's bytecode after the function that registered it: its
// qualified name, a copy of its declared return type and the span of the
// body's last line (for the result check's diagnostic).
void nameBytecodeFunction(bytecodeFunction& code, std::string name, TypeRef returnType, const Span& resultSpan);

}  // namespace tavrine::phase0
