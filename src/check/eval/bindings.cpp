// Binding values to names: patterns, flat and scoped `let`, and `match`.
#include <algorithm>
#include <string>

#include "check/eval/eval_internal.h"
#include "check/eval/value_text.h"
#include "support/diagnostic_codes.h"
#include "support/stack_reserve.h"

namespace tavrine::check {

using namespace tavrine::phase0;

using namespace eval;

namespace {

// A binder with a nonzero binding id is stored under a name made from that id instead of its
// spelling; zero means it goes by its text.
std::string patternKey(const Term& pattern) {
  if (pattern.binding() != 0) return hygienicBindingName(pattern.binding());
  return pattern.text;
}

// The span a typed let's mismatch points at: the value it bound.
Span letValueSpan(const FormView& form) {
  // Follows the two shapes of a let, value on the line or as first child, and falls back to the
  // binder. Needs at least two terms, which checkLetAnnotation makes sure of.
  if (form.terms.size() == 3) return form.terms[2].span;
  if (!form.children.empty()) return form.children[0].span;
  return form.terms[1].span;
}

}  // namespace

// Names are written into env as the pattern is walked, so when a later element fails the earlier
// ones are already set. evalLet and selectMatchView bind into a copy that they drop on failure.
std::optional<Diagnostic> bindPattern(const value::Value& value, Env& env, const Term& pattern) {
  switch (pattern.kind) {
    case TermKind::Path:
    case TermKind::Annotation:
      // A path of two or more parts does not name a binding; it leaves the switch and gets the
      // malformed pattern diagnostic.
      if (pattern.parts().size() >= 2) break;
      env.set(patternKey(pattern), value);
      return std::nullopt;
    case TermKind::Vector: {
      // The length must match exactly: a pattern of two names refuses a list of three. A value
      // that is not a list gets the same diagnostic.
      const value::List* list = value::asList(value);
      if (!list || list->items.size() != pattern.items.size())
        return diagnostic(diag::kWrongKind, "vector pattern expects " + std::to_string(pattern.items.size()) + " values",
                          pattern.span);
      for (size_t i = 0; i < pattern.items.size(); ++i) {
        // Patterns nest without a bound here, so each level recurses through the stack reserve.
        auto d = WithStackReserve([&] { return bindPattern(list->items[i], env, pattern.items[i]); });
        if (d) return d;
      }
      return std::nullopt;
    }
    default: break;
  }
  return diagnostic(diag::kMalformedForm, "invalid binding pattern", pattern.span);
}

// Returns nullopt both when the value fits and when the binder has no type, so callers may run it
// on any let.
std::optional<Diagnostic> eval::checkLetAnnotation(Session& session, const FormView& form, const value::Value& value) {
  if (form.terms.size() < 2) return std::nullopt;
  const Term& binder = form.terms[1];
  if (binder.kind != TermKind::Annotation || binder.typeName().empty()) return std::nullopt;
  TypeRef written(binder.typeName().begin(), binder.typeName().end());
  if (valueMatchesType(session, value, written)) return std::nullopt;
  return diagnostic(diag::kWrongKind,
                    "let " + binder.text + " must be " + sourceSpelling(written) + ", got " +
                        runtimeSourceTypeName(value),
                    letValueSpan(form));
}

std::optional<Diagnostic> validateLetAnnotation(Session& session, const Form& form, const value::Value& value) {
  return checkLetAnnotation(session, FormView::of(form), value);
}

// Binds into the caller's own env, so the forms after it see the names. The shape is not checked
// here: without three terms the form must have a child, since children[0] is read. The type is
// checked before any name is set.
std::optional<Diagnostic> bindFlatLet(Session& session, const Form& form, Env& env) {
  EvalResult v = form.terms.size() == 3 ? walkTerm(session, env, form.terms[2])
                                        : walkForm(session, env, form.children[0]);
  if (!v.ok()) return std::move(v.diagnostic);
  if (auto d = checkLetAnnotation(session, FormView::of(form), v.value)) return d;
  return bindPattern(v.value, env, form.terms[1]);
}

// Opens a top-level evaluation if none is running, and only picks the case: the body comes back
// unevaluated, with the env to run it in. That body is a span into the form's children, so the
// form must outlive the selection.
MatchSelection selectMatch(Session& session, const Form& form, const Env& env) {
  TopLevelEvaluation top(session);
  return selectMatchView(session, FormView::of(form), env);
}

namespace eval {

// Evaluates the value in the outer env, checks its type, then binds and runs the body, so the
// value cannot see the names it is bound to.
EvalResult evalLet(Session& session, const FormView& form, const Env& env) {
  if (form.terms.size() < 2 || !isBindingPattern(form.terms[1]))
    return failed(diag::kMalformedForm, "let requires a name or vector pattern", form.span);
  EvalResult value;
  std::span<const Form> body;
  // With the value on the line all children are body; otherwise the first child is the value, and
  // at least one more is needed.
  if (form.terms.size() == 3) {
    value = walkTerm(session, env, form.terms[2]);
    body = form.children;
  } else if (form.terms.size() == 2 && form.children.size() >= 2) {
    value = walkForm(session, env, form.children[0]);
    body = form.children.subspan(1);
  } else {
    return failed(diag::kMalformedForm, "let requires a value and body", form.span);
  }
  if (!value.ok()) return value;
  if (auto d = checkLetAnnotation(session, form, value.value)) return failed(std::move(*d));
  // Can only hold for the three-term shape, as the other has required two children. It comes after
  // the value, so a failing value is reported first.
  if (body.empty()) return failed(diag::kMalformedForm, "let requires a body", form.span);
  // The copy ends the names' life with this let.
  Env scope = env;
  if (auto d = bindPattern(value.value, scope, form.terms[1])) return failed(std::move(*d));
  // The body is a sequence of single forms, not a block: a flat-let shape
  // there is a scoped let of its own.
  EvalResult last;
  for (const Form& f : body) {
    last = walkForm(session, scope, f);
    if (!last.ok()) return last;
  }
  return last;
}

// Checks all cases before one is chosen, so a mistake in a case that would not run is reported
// too. The form must have at least one case; selectMatchView sees to that.
std::optional<Diagnostic> checkMatchCases(Session& session, const FormView& form, const value::Variant& variant) {
  auto type = session.variants.find(nominalTypeParts(variant.typeName).name);
  const auto* cases = type == session.variants.end() ? nullptr : &type->second.cases;

  // Few cases: a list is cheaper than a set.
  std::vector<std::string_view> seen;
  seen.reserve(form.children.size());
  for (const Form& c : form.children) {
    if (c.terms.empty() || c.terms.size() > 2 || c.terms[0].kind != TermKind::Path || c.children.empty())
      return diagnostic(diag::kMalformedForm, "match cases use Case binding followed by a body", c.span);
    const std::string& name = c.terms[0].text;
    // Without a declared type this is an empty iterator, and the test below looks at cases first
    // so that it is never compared.
    auto declared = cases ? cases->find(name) : decltype(cases->find(name))();
    if (!cases || declared == cases->end())
      return diagnostic(diag::kMalformedForm, "unknown " + variant.typeName + " case " + name, c.span);
    for (std::string_view earlier : seen)
      if (earlier == name) return diagnostic(diag::kMalformedForm, "duplicate match case " + name, c.span);
    seen.push_back(name);
    const bool hasPayload = !declared->second.payloadName.empty();
    // The binding must agree with the declaration: a case without a payload stands alone, and one
    // with a payload needs exactly one name or vector pattern.
    if (!hasPayload && c.terms.size() == 2) return diagnostic(diag::kMalformedForm, name + " has no payload", c.span);
    if (hasPayload && (c.terms.size() != 2 || !isBindingPattern(c.terms[1])))
      return diagnostic(diag::kMalformedForm, name + " requires a payload binding", c.span);
  }
  // cases cannot be null here: with an undeclared type the first pass of the loop above has
  // already returned.
  for (const auto& [name, declared] : *cases)
    if (std::find(seen.begin(), seen.end(), name) == seen.end())
      return diagnostic(diag::kMalformedForm, "match is missing case " + name, form.span);
  return std::nullopt;
}

// Reads terms[0] of each case unchecked, so checkMatchCases must have passed first. It also
// refuses duplicates, which makes the first hit the only one.
std::optional<size_t> selectedMatchCase(const FormView& form, const value::Variant& variant) {
  for (size_t i = 0; i < form.children.size(); ++i)
    if (form.children[i].terms[0].text == variant.caseName) return i;
  return std::nullopt;
}

MatchSelection selectMatchView(Session& session, const FormView& form, const Env& env) {
  auto refuse = [&](std::string_view code, std::string message, const Span& span) {
    return MatchSelection{{}, Env(), diagnostic(code, std::move(message), span)};
  };
  if (form.terms.size() != 2 || form.children.empty())
    return refuse(diag::kMalformedForm, "match requires a variant value and cases", form.span);
  EvalResult subject = walkTerm(session, env, form.terms[1]);
  if (!subject.ok()) return {{}, Env(), std::move(subject.diagnostic)};
  const value::Variant* variant = value::asVariant(subject.value);
  if (!variant) return refuse(diag::kWrongKind, "match expects a variant value", form.terms[1].span);
  if (auto d = checkMatchCases(session, form, *variant)) return {{}, Env(), std::move(d)};
  std::optional<size_t> index = selectedMatchCase(form, *variant);
  if (!index) return refuse(diag::kMalformedForm, "match has no selected case", form.span);
  const Form* selected = &form.children[*index];

  // The selection takes its own copy of env, and the payload is bound there, so the caller's env
  // keeps its names unchanged.
  MatchSelection out{std::span<const Form>(selected->children.data(), selected->children.size()), env, std::nullopt};
  if (selected->terms.size() == 2) {
    const value::Value payload = variant->hasPayload ? variant->payload : value::Value();
    if (auto d = bindPattern(payload, out.env, selected->terms[1])) return {{}, Env(), std::move(d)};
  }
  return out;
}

// The body runs as a block, so a flat let in it reaches the forms that follow, unlike in the body
// of evalLet.
EvalResult evalMatch(Session& session, const FormView& form, const Env& env) {
  MatchSelection s = selectMatchView(session, form, env);
  if (s.diagnostic) return failed(std::move(*s.diagnostic));
  return walkBlock(session, s.body, s.env);
}

}  // namespace eval
}  // namespace tavrine::check
