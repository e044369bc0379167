// What the evaluator's own files share: the special forms each file
// evaluates, path resolution and the diagnostic builders.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "phase0/check/eval/evaluator.h"
#include "phase0/check/eval/form_view.h"
#include "phase0/check/eval/syntax_quote.h"
#include "phase0/check/eval/values.h"
#include "value/plain.h"
#include "value/records.h"

namespace tavrine::phase0::eval {

inline Diagnostic diagnostic(std::string_view code, std::string message, const Span& span) {
  Diagnostic d;
  d.code = std::string(code);
  d.message = std::move(message);
  d.primary = span;
  return d;
}

inline EvalResult failed(std::string_view code, std::string message, const Span& span) {
  return {{}, diagnostic(code, std::move(message), span)};
}
inline EvalResult failed(Diagnostic d) { return {{}, std::move(d)}; }
inline EvalResult succeeded(value::Value v) { return {std::move(v), std::nullopt}; }

// The value a path term names in `env`: its first part (or hygienic key)
// looked up, then each further part through Dict entries and record fields.
// Null when any step finds nothing; the stored value itself otherwise.
const value::Value* resolvePath(const Env& env, const Term& term);

// The special forms outside forms.cpp, entered from the walk of a form.
EvalResult evalLet(Session& session, const FormView& form, const Env& env);
EvalResult evalMatch(Session& session, const FormView& form, const Env& env);
MatchSelection selectMatchView(Session& session, const FormView& form, const Env& env);
EvalResult evalFn(Session& session, const FormView& form, const Env& env, bool async);
EvalResult evalAsyncFn(Session& session, const FormView& form, const Env& env);
EvalResult evalPipe(Session& session, const FormView& form, const Env& env);
EvalResult evalDict(Session& session, const FormView& form, const Env& env);
EvalResult evalRecordConstructor(Session& session, const FormView& form, const recordType& record, const Env& env);
EvalResult evalWith(Session& session, const FormView& form, const Env& env);

// The walk itself, without starting a top-level evaluation (the public
// entry points do that once and then call these).
EvalResult walkTerm(Session& session, const Env& env, const Term& term);
EvalResult walkForm(Session& session, const Env& env, const FormView& form);
inline EvalResult walkForm(Session& session, const Env& env, const Form& form) {
  return walkForm(session, env, FormView::of(form));
}
EvalResult walkBlock(Session& session, std::span<const Form> forms, const Env& env);
// Calls the value a path resolved to, or the name; a hygienic head that
// resolved to nothing is an unknown lexical binding.
// callInternal and callFunctionValue without starting a top-level evaluation.
EvalResult dispatchCall(Session& session, std::string_view name, std::vector<value::Value> args, const Span& span,
                        bool awaited);
EvalResult callFunction(Session& session, const FunctionValue& callee, std::vector<value::Value> args,
                        const Span& span, bool awaited);
EvalResult callHead(Session& session, const Env& env, const Term& head, std::vector<value::Value> args,
                    const Span& span, bool reportHygienic);

// A type reference in source spelling for messages: Name[A, B] without
// module qualifiers, or the parts joined by "." when it does not parse.
std::string sourceSpelling(const TypeRef& type);
std::string sourceSpelling(const TypeSpec& spec);

// A variant value (`payload` set only when the case carries one).
value::Value makeVariant(std::string typeName, std::string caseName, std::optional<value::Value> payload);

}  // namespace tavrine::phase0::eval

