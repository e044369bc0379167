// The view language inside bodies: elements with their properties and
// children, event handlers, `views`, `for`, `when`, terminal drawings and
// the surfaces that lay terminals out.
#include "check/checker/names.h"
#include "check/checker/semantic_checker.h"
#include "check/session/module_values.h"
#include "check/session/resolution.h"
#include "phase0/style/style_sugar.h"
#include "screenmodel/view_events.h"
#include "support/diagnostic_codes.h"

namespace tavrine::phase0 {
namespace {

using enum staticKind;

// Deeper nests of Vectors than any view is written with are left unread.
constexpr int kMaxChildVectorDepth = 64;

// A Vector of children (what `map` of a view function gives, nested to
// any depth) is flattened where it stands, as the compiled view is.
bool viewChildKind(const staticValue& v) {
  // Unwraps one Vector level per pass: a Vector of Vectors of String comes down to String and is
  // accepted, a Vector of Int comes down to Int and is refused.
  staticValue r = resolvedStatic(v);
  for (int depth = 0; r.is(staticVector) && depth < kMaxChildVectorDepth; ++depth) {
    // A Vector whose element type is not known passes, just as an unknown value does at the end.
    if (!r.inner) return true;
    staticValue element = resolvedStatic(*r.inner);
    // The element is read through r.inner, which this assignment replaces, so it is held in a
    // local first.
    r = std::move(element);
  }
  // Unknown passes so that a gap in inference is not reported as a wrong child. A value that is
  // still a Vector when the depth bound stops the loop is not in this list and is refused.
  return r.unknown() || r.is(staticMixed) || r.is(staticString) || r.is(staticView) || r.is(staticViews);
}

StaticResult failAt(std::string_view code, std::string message, const Span& at) {
  return StaticResult::fail(makeDiagnostic(code, std::move(message), at));
}

// The value an action of this event receives after the model, if any.
std::optional<staticValue> eventPayload(std::string_view event) {
  // Events not listed here carry no value, and eventHandler then expects an action of the model
  // alone.
  if (event == "input" || event == "navigate") return staticValue(staticString);
  if (event == "files") return staticValue(staticVector);
  if (event == "pointer" || event == "drag" || event == "key" || event == "frame") return staticValue(staticDict);
  return std::nullopt;
}

// The prefix is what lets eventHandler cut three characters off the name to get the event.
bool isEventProperty(std::string_view name) { return name.size() >= 3 && name.starts_with("on-"); }

}  // namespace

// Properties come in two places, as keyword and value pairs on the head line and as child lines
// that start with a keyword; other child lines are children. The first failure ends the check, and
// otherwise the element is a View whatever its parts were.
StaticResult semanticChecker::view(const StaticFormView& f, const StaticEnv& env) const {
  if (f.head() == "br" && (f.terms.size() > 1 || !f.children.empty()))
    return failAt(diag::kArity, "br does not accept properties or children", f.span);
  for (size_t i = 1; i < f.terms.size(); ++i) {
    const Term& t = f.terms[i];
    if (t.kind == TermKind::Keyword) {
      if (i + 1 >= f.terms.size()) continue;
      // The increment consumes the value together with its keyword, so the loop does not check it
      // a second time as a bare argument.
      const Term& value = f.terms[++i];
      if (isEventProperty(t.text)) {
        // On the head line a handler can only be a term, so no handler form is passed.
        if (auto d = eventHandler(t.text, &value, nullptr, env, t.span)) return StaticResult::fail(std::move(*d));
        continue;
      }
      StaticResult r = term(value, env);
      if (!r.ok()) return r;
      continue;
    }
    StaticResult r = term(t, env);
    if (!r.ok()) return r;
  }
  for (const Form& line : f.children) {
    // A line with no terms of its own is a child too; testing for that first keeps terms[0] from
    // being read when there is none.
    if (line.terms.empty() || line.terms[0].kind != TermKind::Keyword) {
      // Children go through asViewChild() because forForm types an unkeyed `for` differently when
      // it stands as a view child.
      StaticResult r = asViewChild().form(&line, env);
      if (!r.ok()) return r;
      if (!viewChildKind(r.value))
        return failAt(diag::kWrongKind, "view children must be View or Views, got " + staticName(r.value), line.span);
      continue;
    }
    // Style sugar is tried before events and plain properties; a line it handles is checked as the
    // form it expands to, and the later cases do not see it. The error is tested before style.form
    // is dereferenced.
    StyleRewrite style = ExpandStyleProperty(&line);
    if (style.handled) {
      if (style.error) return failAt(diag::kWrongKind, style.error->message, style.error->span);
      StaticResult r = form(StaticFormView(*style.form), env);
      if (!r.ok()) return r;
      continue;
    }
    const std::string& name = line.terms[0].text;
    if (isEventProperty(name)) {
      // The handler is either the one term after the keyword or a single indented form. For a bare
      // keyword with no child or with two, both pointers stay null and eventHandler reports that
      // exactly one handler is required.
      const Term* handlerTerm = line.terms.size() == 2 ? &line.terms[1] : nullptr;
      const Form* handlerForm = line.terms.size() == 1 && line.children.size() == 1 ? &line.children[0] : nullptr;
      if (auto d = eventHandler(name, handlerTerm, handlerForm, env, line.span)) return StaticResult::fail(std::move(*d));
      continue;
    }
    StaticResult r = fieldValue(line, env, ":" + name);
    if (!r.ok()) return r;
  }
  return {staticValue(staticView), std::nullopt};
}

// Accepts a handler by returning nullopt. The shapes are tried in order: an indented body that
// gives the new model, a message for update, and last an action function, which is called on types
// to see what it returns. All of them are measured against the app's model type.
std::optional<Diagnostic> semanticChecker::eventHandler(std::string_view name, const Term* handlerTerm,
                                                        const Form* handlerForm, const StaticEnv& env,
                                                        const Span& span) const {
  const std::string prop(name);
  const std::string event = prop.substr(3);
  staticValue model = appModelValue();
  // An indented form other than `fn` is the action's body itself. Its value is compared with the
  // model directly, and the message and arity checks below do not apply to it.
  if (handlerForm && handlerForm->Head() != "fn") {
    StaticResult body = form(handlerForm, env);
    if (!body.ok()) return body.diagnostic;
    if (!staticCompatible(body.value, model))
      return makeDiagnostic(diag::kWrongKind,
                            ":" + prop + " body must return " + staticSourceTypeName(model) + ", got " +
                                staticSourceTypeName(body.value),
                            span);
    return std::nullopt;
  }
  if (!handlerTerm && !handlerForm) return makeDiagnostic(diag::kKeywordEntries, ":" + prop + " requires exactly one handler", span);
  // The check above has ruled out both pointers being null, so the term may be dereferenced
  // whenever there is no form.
  StaticResult handler = handlerForm ? form(handlerForm, env) : term(*handlerTerm, env);
  if (!handler.ok()) return handler.diagnostic;
  staticValue v = resolvedStatic(handler.value);
  // A String is a message too, as the application machine sends it: its
  // text reaches update as the message.
  const bool message = v.is(staticVariant) || v.is(staticString) ||
                       (v.is(staticFunction) && v.callable && resolvedStatic(v.callable->result).is(staticVariant));
  // A function that returns a Variant is a message as well, so it is settled here; the action
  // checks further down are for functions that produce a model.
  if (message) {
    if (session->app.updateName.empty())
      return makeDiagnostic(diag::kApplicationOrLimit, ":" + prop + " emits a message, but the app has no update function", span);
    // A constructor is filled by the event's value, so only an event that
    // has one may take it; an event that always has one needs it.
    const bool constructor = v.is(staticFunction) && v.callable->messageConstructor;
    if (!constructor && (v.is(staticVariant) || v.is(staticString)) && screenmodel::isValueEvent(event))
      return makeDiagnostic(diag::kArity, ":" + prop + " requires a unary message constructor", span);
    if (constructor && !screenmodel::isPayloadEvent(event))
      return makeDiagnostic(diag::kArity, ":" + prop + " requires a zero-argument message constructor", span);
    return std::nullopt;
  }
  // Everything below reads v.callable, so a function type that carries none is refused along with
  // values that are not functions.
  if (!v.is(staticFunction) || !v.callable) return makeDiagnostic(diag::kWrongKind, ":" + prop + " requires a function", span);
  if (v.callable->async)
    return makeDiagnostic(diag::kWrongKind, "async event actions are not allowed; emit a message and return a command from update",
                          span);
  const std::optional<staticValue> payload = eventPayload(event);
  // For `pointer` there is a payload and the action takes [model event], arity 2; an event without
  // one gives [model], arity 1.
  const int64_t arity = payload ? 2 : 1;
  if (v.callable->arity != arity)
    return makeDiagnostic(diag::kArity, ":" + prop + " action expects " + (arity == 2 ? "[model event]" : "[model]"), span);
  // Parameter types are compared only when there is one for each argument, which also keeps
  // params[0] and params[1] in range. Otherwise the call below is still checked by its result.
  if (static_cast<int64_t>(v.callable->params.size()) == arity) {
    if (!staticCompatible(model, v.callable->params[0]))
      return makeDiagnostic(diag::kWrongKind, ":" + prop + " model parameter must accept " + staticSourceTypeName(model), span);
    if (payload && !staticCompatible(*payload, v.callable->params[1]))
      return makeDiagnostic(diag::kWrongKind, ":" + prop + " event parameter must accept " + staticName(*payload), span);
  }
  // The action is called with the real model and payload types, in the order of its parameters, so
  // that its result type is worked out for these arguments.
  std::vector<staticValue> args{model};
  if (payload) args.push_back(*payload);
  staticValue callee = v;
  // A handler written as a name is looked up among the session's functions, and a match is called
  // through a value built from its declaration. A name not found there keeps the type its term
  // gave.
  if (handlerTerm && handlerTerm->kind == TermKind::Path) {
    PathParts parts = handlerTerm->parts();
    std::string qualified = resolveDeclaredName(*session, currentModule(env),
                                                std::span<const std::string>(parts.begin(), parts.size()));
    if (auto fn = session->functions.find(qualified); fn != session->functions.end())
      callee = functionValue(*session, fn->second);
  }
  StaticResult called = invoke(args, span, callee, {});
  if (!called.ok()) return called.diagnostic;
  staticValue produced = resolvedStatic(called.value);
  // An action may return a Result: its first type argument is then what must fit the model. A
  // Result without arguments is compared as it stands.
  if (produced.is(staticResult) && !produced.args.empty()) produced = resolvedStatic(produced.args[0]);
  if (!staticCompatible(produced, model))
    return makeDiagnostic(diag::kWrongKind,
                          ":" + prop + " action must return " + staticSourceTypeName(model) + ", got " +
                              staticSourceTypeName(produced),
                          span);
  return std::nullopt;
}

// Follows the same child rule as an element but knows no properties, so a line that starts with a
// keyword is checked as a child like the rest. Having no children is accepted.
StaticResult semanticChecker::views(const StaticFormView& f, const StaticEnv& env) const {
  if (f.terms.size() > 1) return failAt(diag::kArity, "views accepts child views, not inline arguments", f.span);
  for (const Form& line : f.children) {
    StaticResult r = asViewChild().form(&line, env);
    if (!r.ok()) return r;
    if (!viewChildKind(r.value))
      return failAt(diag::kWrongKind, "views children must be View or Views, got " + staticName(r.value), line.span);
  }
  return {staticValue(staticViews), std::nullopt};
}

// The terms are read by position: the name at 1, the collection at 3 and, only when there are
// exactly six, the key at 5. The collection is checked in the outer scope, the key and the body in
// one that has the loop name.
StaticResult semanticChecker::forForm(const StaticFormView& f, const StaticEnv& env) const {
  if (f.terms.size() < 4) return {staticValue(staticViews), std::nullopt};
  StaticResult collection = term(f.terms[3], env);
  if (!collection.ok()) return collection;
  staticValue values = resolvedStatic(constrainStaticInference(collection.value, staticValue(staticVector)));
  if (!values.unknown() && !values.is(staticVector))
    return failAt(diag::kWrongKind, "for collection must be Vector, got " + staticName(values), f.terms[3].span);
  StaticEnv scope = env;
  // The name is bound in a copy, so it does not leak into the caller's env. When the element type
  // is not known, the name is bound to an unknown value.
  scope.set(f.terms[1].BindingName(), values.inner ? *values.inner : staticValue());
  if (f.terms.size() == 6) {
    StaticResult key = term(f.terms[5], scope);
    if (!key.ok()) return key;
  }
  // Outside a view an unkeyed `for` makes a vector of its body's last
  // value for each element, as the compilers lower it: `for x in xs` over
  // `* x x` gives the squares. A keyed one makes views only.
  // Its body is then a block, lets and all, as the compilers read it.
  if (f.terms.size() != 6 && !viewChild) {
    StaticResult r = block(f.children, scope);
    if (!r.ok()) return r;
    const staticValue& v = resolvedStatic(r.value);
    // A body that gives a view makes the whole `for` Views, not a Vector of View. Any other type
    // is wrapped, so an Int body gives a Vector of Int.
    if (v.is(staticView) || v.is(staticViews)) return {staticValue(staticViews), std::nullopt};
    return {withInner(staticVector, std::move(r.value)), std::nullopt};
  }
  // Here each line of the body is a child and must be one by itself, unlike the block above, where
  // only the last value counts.
  for (const Form& line : f.children) {
    StaticResult r = asViewChild().form(&line, scope);
    if (!r.ok()) return r;
    if (!viewChildKind(r.value))
      return failAt(diag::kWrongKind, "for body must produce View or Views, got " + staticName(r.value), line.span);
  }
  return {staticValue(staticViews), std::nullopt};
}

// With exactly two terms the condition is on the head line and all children are the body.
// Otherwise the first child is the condition and the rest are the body; with no children either,
// there is nothing to check and the result is still Views.
StaticResult semanticChecker::when(const StaticFormView& f, const StaticEnv& env) const {
  std::optional<StaticResult> condition;
  std::span<const Form> body;
  if (f.terms.size() == 2) {
    condition = term(f.terms[1], env);
    body = f.children;
  } else if (!f.children.empty()) {
    condition = form(&f.children[0], env);
    body = f.children.subspan(1);
  }
  if (condition) {
    if (!condition->ok()) return *condition;
    staticValue c = resolvedStatic(constrainStaticInference(condition->value, staticValue(staticBool)));
    // Only a type known to be something other than Bool is refused; an unknown one passes, as it
    // does for the collection of a `for`.
    if (!c.unknown() && !c.is(staticBool))
      return failAt(diag::kWrongKind, "when condition must be Bool, got " + staticName(c), f.span);
  }
  for (const Form& line : body) {
    StaticResult r = asViewChild().form(&line, env);
    if (!r.ok()) return r;
    if (!viewChildKind(r.value))
      return failAt(diag::kWrongKind, "when body must produce View or Views, got " + staticName(r.value), line.span);
  }
  return {staticValue(staticViews), std::nullopt};
}

// Dimensions are checked only when both are given. Children are drawing forms, not views, so they
// go through form directly, and the result is the kind that surface accepts as a child.
StaticResult semanticChecker::terminal(const StaticFormView& f, const StaticEnv& env) const {
  if (f.terms.size() == 3)
    for (size_t i = 1; i <= 2; ++i) {
      StaticResult r = term(f.terms[i], env);
      if (!r.ok()) return r;
      staticValue v = resolvedStatic(constrainStaticInference(r.value, staticValue(staticInt)));
      if (!v.unknown() && !v.is(staticInt)) return failAt(diag::kWrongKind, "terminal dimensions must be Int", f.terms[i].span);
    }
  for (const Form& line : f.children) {
    StaticResult r = form(&line, env);
    if (!r.ok()) return r;
    staticValue v = resolvedStatic(r.value);
    if (!v.unknown() && !v.is(staticTerminalDrawing))
      return failAt(diag::kWrongKind, "terminal children must be text or glyph drawing forms", line.span);
  }
  return {staticValue(staticTerminal), std::nullopt};
}

// Serves several heads that differ only in their argument types. The result is the same kind as
// that of a terminal, which is what lets surfaces nest inside one another.
StaticResult semanticChecker::surface(const StaticFormView& f, const StaticEnv& env) const {
  const std::string head(f.head());
  if (f.terms.size() == 3) {
    // Both arguments are Int unless the head says otherwise: `split` takes a String and an Int,
    // `pane` two Strings. The index is i - 1 because terms[0] is the head.
    staticKind expected[2] = {staticInt, staticInt};
    if (head == "split") expected[0] = staticString;
    if (head == "pane") expected[0] = expected[1] = staticString;
    for (size_t i = 1; i <= 2; ++i) {
      StaticResult r = term(f.terms[i], env);
      if (!r.ok()) return r;
      staticValue v = resolvedStatic(constrainStaticInference(r.value, staticValue(expected[i - 1])));
      if (!v.unknown() && v.kind != expected[i - 1])
        return failAt(diag::kWrongKind, head + " argument has the wrong type", f.terms[i].span);
    }
  }
  for (const Form& line : f.children) {
    StaticResult r = form(&line, env);
    if (!r.ok()) return r;
    staticValue v = resolvedStatic(r.value);
    if (!v.unknown() && !v.is(staticTerminal))
      return failAt(diag::kWrongKind, head + " children must be terminal surfaces", line.span);
  }
  return {staticValue(staticTerminal), std::nullopt};
}

}  // namespace tavrine::phase0
