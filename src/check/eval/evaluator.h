// The tree-walking evaluator's entry points, as the session, the application
// model, the checker and the expander call them.
//
// Every evaluation returns a value and a diagnostic that is absent on
// success; when it is present the value is meaningless and the caller
// returns the diagnostic at once. Diagnostics made here carry a code, a
// message and a primary span only; the session adds the module path of its
// registration passes.
#pragma once

#include <cstring>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/eval/budget.h"
#include "check/eval/environment.h"
#include "check/session/module_values.h"  // moduleEnv, supplied by the session
#include "check/session/resolution.h"     // resolveTypeNameWithParameters, likewise
#include "check/session/session.h"
#include "phase0/syntax/binding_patterns.h"
#include "phase0/syntax/type_instances.h"
#include "phase0/syntax/type_reference.h"
#include "phase0/syntax/syntax_tree.h"
#include "phase0/syntax/type_reference.h"
#include "value/value.h"

namespace tavrine::check {

using namespace tavrine::phase0;

// A result's diagnostic, kept on the heap: absent, it is one null pointer,
// so a successful result is its value and a word, made, moved and dropped
// in a few instructions (the walk makes one for every form and term). It
// reads like the std::optional it stands for, and converts to one.
class ResultDiagnostic {
 public:
  ResultDiagnostic() = default;
  ResultDiagnostic(std::nullopt_t) {}
  ResultDiagnostic(Diagnostic d) : box_(std::make_unique<Diagnostic>(std::move(d))) {}
  ResultDiagnostic(const std::optional<Diagnostic>& d) {
    if (d) box_ = std::make_unique<Diagnostic>(*d);
  }
  ResultDiagnostic(std::optional<Diagnostic>&& d) {
    if (d) box_ = std::make_unique<Diagnostic>(std::move(*d));
  }
  ResultDiagnostic(const ResultDiagnostic& o) {
    if (o.box_) box_ = std::make_unique<Diagnostic>(*o.box_);
  }
  ResultDiagnostic(ResultDiagnostic&&) noexcept = default;
  // Inline, the test of the pointer; out of line, freeing a diagnostic,
  // which would otherwise pull all of Diagnostic's destructor into every
  // result's and keep the compiler from inlining them.
  ~ResultDiagnostic() {
    if (box_) [[unlikely]]
      discard();
  }
  ResultDiagnostic& operator=(const ResultDiagnostic& o) {
    if (this != &o) box_ = o.box_ ? std::make_unique<Diagnostic>(*o.box_) : nullptr;
    return *this;
  }
  ResultDiagnostic& operator=(ResultDiagnostic&&) noexcept = default;

  explicit operator bool() const { return box_ != nullptr; }
  bool has_value() const { return box_ != nullptr; }
  Diagnostic& operator*() const { return *box_; }
  Diagnostic* operator->() const { return box_.get(); }
  void reset() {
    if (box_) discard();
  }

  operator std::optional<Diagnostic>() const& {
    if (!box_) return std::nullopt;
    return *box_;
  }
  operator std::optional<Diagnostic>() && {
    if (!box_) return std::nullopt;
    return std::move(*box_);
  }

 private:
  [[gnu::noinline, gnu::cold]] void discard() { box_.reset(); }

  std::unique_ptr<Diagnostic> box_;
};

struct EvalResult {
  value::Value value;
  ResultDiagnostic diagnostic;

  EvalResult() = default;
  EvalResult(value::Value v) : value(std::move(v)) {}
  EvalResult(value::Value v, ResultDiagnostic d) : value(std::move(v)), diagnostic(std::move(d)) {}
  EvalResult(const EvalResult&) = default;
  EvalResult(EvalResult&&) noexcept = default;
  EvalResult& operator=(const EvalResult&) = default;
  EvalResult& operator=(EvalResult&&) noexcept = default;
  // Inline wherever a result ends (most are moved from, or hold an Int):
  // out of line it was a call for every form walked.
  [[gnu::always_inline]] ~EvalResult() {}

  bool ok() const { return !diagnostic; }
};

class FunctionValue;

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

// Calls a runtime value: a function value with a name through
// `callInternal` under that name, an anonymous closure in a copy of its
// captured environment; anything else fails with "expected a function".
EvalResult callValue(Session& session, const value::Value& callee, std::vector<value::Value> args,
                     const Span& span);
// Calls a function value; `awaited` runs an async one's body now (awaiting
// its task) instead of making a task. A `?` exit inside becomes the call's
// value.
EvalResult callFunctionValue(Session& session, const FunctionValue& callee, std::vector<value::Value> args,
                             const Span& span, bool awaited);

// The text of a string term, its interpolations evaluated in `env` left to
// right.
struct TextResult {
  std::string text;
  std::optional<Diagnostic> diagnostic;
  bool ok() const { return !diagnostic; }
};
TextResult interpolateTerm(Session& session, const Env& env, const Term& term);

// The value of a literal term (nil, Bool, Int, Float, a String without
// interpolation, a Vector of literals) without any environment; nullopt for
// anything else or a literal out of range.
std::optional<value::Value> literalValue(const Term& term);

// A keyword entry's value: `:name VALUE` or `:name` with one indented value
// form (S0005 "field requires one value" otherwise).
EvalResult fieldValue(Session& session, const Form& entry, const Env& env);

// --- bindings ---------------------------------------------------------------
// Binds `value` to the pattern in `env`, which the caller owns. A vector
// pattern needs a Vector of as many elements (S0003); any other term than
// a binding pattern is S0007.
std::optional<Diagnostic> bindPattern(const value::Value& value, Env& env, const Term& pattern);
// Evaluates a flat let's value in `env`, checks its annotation and binds
// its pattern into `env` (a block's own environment).
std::optional<Diagnostic> bindFlatLet(Session& session, const Form& form, Env& env);
// The check of a typed `let` (its second term an annotation with a type):
// S0003 "let NAME must be TYPE, got TYPE" at the value's span. Shared by the
// walk and the compiled body, so both refuse the same lets.
std::optional<Diagnostic> validateLetAnnotation(Session& session, const Form& form, const value::Value& value);

// The case a `match` form selects: its body forms, and a copy of `env` with
// the payload bound for them. Every case form is validated first.
struct MatchSelection {
  std::span<const Form> body;
  Env env;
  std::optional<Diagnostic> diagnostic;
};
MatchSelection selectMatch(Session& session, const Form& form, const Env& env);

// --- run-time types -----------------------------------------------------------
// Whether the written (resolved) type accepts the value; an empty reference
// accepts everything.
bool valueMatchesType(Session& session, const value::Value& value, const TypeRef& type);
// Whether `name`, of the word's length, spells it: the letters compared
// inline, one by one (an out-of-line string comparison showed as a tenth of
// a compiled call, and a three-letter memcmp is still a call).
template <size_t N>
[[gnu::always_inline]] inline bool spellsType(std::string_view name, const char (&word)[N]) {
  for (size_t i = 0; i + 1 < N; ++i)
    if (name[i] != word[i]) return false;
  return true;
}
// The scalar names of most parameters and results (Int, Any, Bool, Float,
// String), decided without a search of the name or the session's tables, as
// `valueMatchesType` decides them; nothing for any other type. Inline: the
// session bytecode asks it on every call's parameters and result.
[[gnu::always_inline]] inline std::optional<bool> scalarTypeAnswer(const value::Value& value, const TypeRef& type) {
  if (type.size() != 1) return std::nullopt;
  const std::string_view name = type[0];
  switch (name.size()) {
    case 3:
      if (spellsType(name, "Int")) return value.isInt();
      if (spellsType(name, "Any")) return true;
      break;
    case 4:
      if (spellsType(name, "Bool")) return value.isBool();
      break;
    case 5:
      if (spellsType(name, "Float")) return value.isFloat();
      break;
    case 6:
      if (spellsType(name, "String")) return value.is(value::ObjectKind::String);
      break;
  }
  return std::nullopt;
}
// Matches `value` against `type`, inferring the type parameters named in
// `typeParams` into `bindings` (never widening one already bound).
bool inferTypeBindings(Session& session, const value::Value& value, const TypeRef& type,
                       const std::vector<std::string>& typeParams, TypeSubstitution& bindings);
// The type a value shows for inference (Int, Vector<Int>, a record's type
// name parsed), or nullopt when it shows none.
std::optional<TypeSpec> runtimeValueType(const value::Value& value);
// The name protocol implementations are registered under for the value:
// "Int", "Vector", "Function"..., a record's or variant's base type name (its
// type arguments dropped); nullopt for nil, tasks, views and other kinds.
std::optional<std::string> dispatchTypeName(const value::Value& value);
// The result of a generic function relabelled by its declared return type
// with every type parameter read as Any.
value::Value eraseGenericResultDescriptors(Session& session, const value::Value& value, const TypeRef& returnType,
                                           const std::vector<std::string>& typeParams);

// --- the `?` exit -----------------------------------------------------------
// A `?` on an `Error` abandons everything up to the nearest enclosing call
// of a declared function or function value. It travels as a diagnostic, so
// every caller's "stop at the first diagnostic" carries it out unchanged,
// while the session holds the variant: raisePropagation records it and
// gives the diagnostic, S0003 "? requires the current function to return
// Result" at the `?` form, which is exactly what a top-level evaluation
// reports when no call catches the exit.
Diagnostic raisePropagation(Session& session, value::Value error, const Span& span);
// When `result` is a `?` exit in flight, ends it and gives the variant.
std::optional<value::Value> takePropagation(Session& session, const EvalResult& result);

// A deep copy of a runtime value. Values are immutable, so sharing is
// indistinguishable from copying wherever nothing is written in place.
value::Value cloneValue(const value::Value& v);

// The session's stack bytecode of a function body, or null when a parameter
// is not a one-part name or an annotation, or the body uses a construct the
// stack compiler does not take.
std::shared_ptr<bytecodeFunction> compileBytecodeFunction(const Session& session, std::string_view module,
                                                          std::span<const Term> params,
                                                          std::span<const Form> body);

}  // namespace tavrine::check
