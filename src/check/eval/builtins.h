// The builtin entry point: every call by name is offered here first. The
// names are those of phase0/builtins.def plus the namespaced natives
// ("math.", "dicts.", "grid.", "source.", "syntax."...).
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "phase0/builtin_names.h"
#include "check/eval/environment.h"
#include "check/eval/evaluator.h"
#include "check/session/session.h"
#include "phase0/syntax/syntax_tree.h"
#include "value/records.h"
#include "value/value.h"

namespace tavrine::check {

using namespace tavrine::phase0;

// A builtin call's outcome. A name that is no builtin gives nil, handled
// false and no diagnostic, and did nothing.
struct BuiltinOutcome {
  value::Value value;
  bool handled = false;
  std::optional<Diagnostic> diagnostic;
};

// Performs the builtin `name` with the evaluated `args` at the call's
// `span`. `env` is the caller's environment, or null where there is none;
// the higher-order builtins call their function arguments through the
// named-call dispatcher.
BuiltinOutcome builtin(Session& session, std::string_view name, std::span<const value::Value> args,
                       const Span& span, const Env* env);

// The builtin of a known id, as `builtin` performs it once the name is
// looked up: what a caller that resolved the name before may call directly.
// The syntax builtins are reached only through `builtin`, by name.
BuiltinOutcome performBuiltin(Session& session, BuiltinId id, std::span<const value::Value> args,
                              const Span& span);

// True exactly for the 102 names of the list (never for "math.max").
inline bool isBuiltin(std::string_view name) { return isBuiltinName(name); }

// Equality of `=`: Numbers by exact value across Int and Float (NaN equals
// nothing), everything else structurally; all empty Vectors are equal.
bool builtinValuesEqual(const value::Value& a, const value::Value& b);

// A builtin failure: S0003, the message, the call's span.
Diagnostic builtinFailure(std::string message, const Span& span);

// The `Result` values the builtins make, inline: the machine makes one at
// every `Ok` or `Error`. Each case record of `Result` is interned once; past
// the budget of kept names there is none, and the variant keeps its own.
inline const value::VariantCase* resultOkCase() {
  static const value::VariantCase* const interned = value::internVariantCase("Result", "Ok");
  return interned;
}
inline const value::VariantCase* resultErrorCase() {
  static const value::VariantCase* const interned = value::internVariantCase("Result", "Error");
  return interned;
}
value::Value resultOfNamedCase(std::string_view caseName, value::Value payload);
inline value::Value resultOk(value::Value payload) {
  if (const value::VariantCase* c = resultOkCase()) [[likely]]
    return value::Value::object(value::make<value::Variant>(*c, std::move(payload)));
  return resultOfNamedCase("Ok", std::move(payload));
}
inline value::Value resultError(value::Value payload) {
  if (const value::VariantCase* c = resultErrorCase()) [[likely]]
    return value::Value::object(value::make<value::Variant>(*c, std::move(payload)));
  return resultOfNamedCase("Error", std::move(payload));
}

// Evaluates an `await` form in `env`: only inside the body of an awaited
// async function or closure; performs the task its expression yields.
EvalResult evalAwait(Session& session, const Form& form, const Env& env);

// --- Parts of other owners that the entry point hands calls to -----------
// `map`, `filter` and `reduce` (the calls part).
EvalResult collectionCall(Session& session, std::string_view name, std::span<const value::Value> args,
                          const Span& span);
// "syntax." names (the macro expander's builtins; S0010 failures). Not
// handled for a name it does not know.
BuiltinOutcome syntaxBuiltin(Session& session, std::string_view name, std::span<const value::Value> args,
                             const Span& span);
// The same for a builtin of the Syntax family found already, as the session
// bytecode calls it: no search by name per call.
BuiltinOutcome syntaxBuiltin(Session& session, BuiltinId id, std::span<const value::Value> args, const Span& span);

}  // namespace tavrine::check
