// What the evaluator's own files share: the special forms each file
// evaluates, path resolution and the diagnostic builders.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/eval/evaluator.h"
#include "check/eval/form_view.h"
#include "check/eval/syntax_quote.h"
#include "check/eval/values.h"
#include "phase0/special_forms.h"
#include "value/plain.h"
#include "value/records.h"

namespace tavrine::check::eval {

using namespace tavrine::phase0;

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
inline EvalResult succeeded(value::Value v) { return EvalResult(std::move(v)); }

// The value a path term names in `env`: its first part (or hygienic key)
// looked up, then each further part through Dict entries and record fields.
// Null when any step finds nothing; the stored value itself otherwise.
const value::Value* resolvePath(const Env& env, const Term& term);
// The field steps of such a path: from what its first part names, each
// further part through Dict entries and record fields; null when a step
// finds nothing. The planned walk takes the same steps from a slot.
inline const value::Value* followFieldPath(const value::Value* current, const PathParts& parts) {
  for (size_t i = 1; current && i < parts.size(); ++i) {
    if (const value::Map* m = value::asMap(*current)) {
      current = m->find(parts[i]);
    } else if (const value::Record* r = value::asRecord(*current)) {
      current = r->get(parts[i]);
    } else {
      current = nullptr;
    }
  }
  return current;
}

// Whether a name carries its module's qualifier ("path::name").
inline bool isQualified(std::string_view name) { return name.find("::") != std::string_view::npos; }

// The head words no binding can shadow: the rows of special_forms.def the
// walk reads as forms (None for every other word).
using Special = SpecialForm;
inline constexpr Special specialForm(std::string_view w) { return walkedForm(w); }

// A path term's value given what its lookup found (null for nothing):
// the value, a builtin or declared function named by it, or the S0001.
EvalResult pathResult(Session& session, const value::Value* found, const Term& term);

// The check of a typed `let` on any view of its form.
std::optional<Diagnostic> checkLetAnnotation(Session& session, const FormView& form, const value::Value& value);

// The cases of a `match` on `variant` checked against its declared type:
// the diagnostic of the first that is malformed, unknown, repeated or
// missing. Depends only on the form and the variant's type.
std::optional<Diagnostic> checkMatchCases(Session& session, const FormView& form, const value::Variant& variant);
// The index of the case `variant` selects among checked cases, or nullopt.
std::optional<size_t> selectedMatchCase(const FormView& form, const value::Variant& variant);

// A declared function called with checked arity: argument and result types,
// its body walked, compiled or rendered, the `?` exit caught.
EvalResult callDeclaredFunction(Session& session, const std::string& name, const function& fn,
                                std::span<value::Value> args, const Span& span, bool awaited);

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

}  // namespace tavrine::check::eval

