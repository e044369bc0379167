// Rendering view functions: a body of forms becomes a tree of View nodes
// (or a flat ViewSequence) instead of being evaluated as a block. Elements,
// text nodes and the view control forms are read here; keyed lists and
// components have files of their own. The first diagnostic ends the render
// and the partly built tree is dropped.
//
// Every nested view form counts as one level of the evaluator's depth and
// renders with stack to spare, so a deeply nested view ends in the depth
// diagnostic instead of overflowing the stack.
#include <string>

#include "check/appmodel/model_diagnostic.h"
#include "check/appmodel/view_rendering.h"
#include "check/eval/budget.h"
#include "check/eval/value_text.h"
#include "phase0/special_forms.h"
#include "phase0/stdmodules/standard_modules.h"
#include "phase0/syntax/binding_patterns.h"
#include "support/diagnostic_codes.h"
#include "support/stack_reserve.h"
#include "phase0/syntax/structure_messages.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

// A refusal carries an empty value beside its diagnostic, so callers must test ok() before they
// look at the value.
EvalResult refused(std::string code, std::string message, const Span& span) {
  return {{}, modelDiagnostic(std::move(code), std::move(message), span)};
}

EvalResult made(value::Ref<View> view) { return {value::Value::object(std::move(view)), std::nullopt}; }
EvalResult made(value::Ref<ViewSequence> views) { return {value::Value::object(std::move(views)), std::nullopt}; }

// Also the result of a `when` whose condition is false: a sequence without items adds nothing to
// its parent, yet still counts as a rendered value.
value::Ref<ViewSequence> emptySequence(const Span& span) {
  auto views = value::make<ViewSequence>();
  views->Span = span;
  return views;
}

// Renders each line and flattens what it gives into `into`.
std::optional<Diagnostic> renderChildren(Session& session, std::span<const Form> lines, const Env& env,
                                         std::vector<value::Ref<View>>& into) {
  // Stops at the first failure and leaves in `into` what earlier lines gave. The callers return
  // the diagnostic and let their half-filled sequence go.
  for (const Form& line : lines) {
    EvalResult r = render(session, line, env);
    if (!r.ok()) return r.diagnostic;
    if (auto d = appendRendered(r.value, line.span, into)) return d;
  }
  return std::nullopt;
}

EvalResult renderViews(Session& session, const Form& form, const Env& env) {
  // The head is term 0, so more than one term means that something was written after `views` on
  // its line.
  if (form.terms.size() > 1) return refused(diag::kArity, "views accepts child views, not inline arguments", form.span);
  auto views = emptySequence(form.span);
  if (auto d = renderChildren(session, form.children, env, views->Items)) return {{}, d};
  return made(std::move(views));
}

// Takes two shapes. With two terms the condition is inline and all children are the body, which
// may be empty; with the head alone the first child is the condition and at least one body line
// must follow it.
EvalResult renderWhen(Session& session, const Form& form, const Env& env) {
  EvalResult condition;
  std::span<const Form> body;
  if (form.terms.size() == 2) {
    condition = evalTerm(session, env, form.terms[1]);
    body = form.children;
  } else if (form.terms.size() == 1 && form.children.size() >= 2) {
    condition = evalForm(session, env, form.children[0]);
    body = std::span<const Form>(form.children).subspan(1);
  } else {
    return refused(diag::kMalformedForm, "when requires a condition and body", form.span);
  }
  // The condition is settled before any body line is touched, so a false one runs nothing in the
  // body and reports none of its errors.
  if (!condition.ok()) return condition;
  if (!condition.value.isBool()) return refused(diag::kWrongKind, "when condition must be Bool", form.span);
  auto views = emptySequence(form.span);
  if (condition.value.asBool())
    if (auto d = renderChildren(session, body, env, views->Items)) return {{}, d};
  return made(std::move(views));
}

EvalResult renderIf(Session& session, const Form& form, const Env& env) {
  const Form* condition = nullptr;
  const Form* branches = nullptr;
  // With the condition inline the two children are the branches. With `if` alone on its line there
  // are three children: the condition at 0 and the branches at 1 and 2.
  if (form.terms.size() == 2) {
    if (form.children.size() != 2) return refused(diag::kArity, std::string(phase0::kIfShapeMessage), form.span);
    // Turns the inline term into a form so that both shapes reach the same evalForm call below.
    // The reference stays good after the call because the session holds the form.
    condition = &inlineConditionForm(session, form);
    branches = form.children.data();
  } else if (form.terms.size() == 1 && form.children.size() == 3) {
    condition = &form.children[0];
    branches = form.children.data() + 1;
  } else {
    return refused(diag::kArity, std::string(phase0::kIfShapeMessage), form.span);
  }
  EvalResult test = evalForm(session, env, *condition);
  if (!test.ok()) return test;
  if (!test.value.isBool()) return refused(diag::kWrongKind, "if condition must be Bool", condition->span);
  // Index 0 is the branch for true and 1 the one for false. Only the chosen branch is rendered,
  // and its result is returned as it is, be it a View or a sequence.
  return render(session, branches[test.value.asBool() ? 0 : 1], env);
}

// `let NAME VALUE` has three terms and takes all its children as body. `let NAME` has two, and its
// first child is the value, so it needs at least two children.
EvalResult renderLet(Session& session, const Form& form, const Env& env) {
  if (form.terms.size() < 2 || !isBindingPattern(form.terms[1]))
    return refused(diag::kMalformedForm, "let requires a name or vector pattern", form.span);
  EvalResult bound;
  std::span<const Form> body;
  if (form.terms.size() == 3) {
    bound = evalTerm(session, env, form.terms[2]);
    body = form.children;
  } else if (form.terms.size() == 2 && form.children.size() >= 2) {
    bound = evalForm(session, env, form.children[0]);
    body = std::span<const Form>(form.children).subspan(1);
  } else {
    return refused(diag::kMalformedForm, "let requires a value and body", form.span);
  }
  // Can only be true for the three-term shape. It is tested before the value's own diagnostic, so
  // a missing body is reported even when the value failed too. The `size() - 1` and `back()` below
  // depend on it.
  if (body.empty()) return refused(diag::kMalformedForm, "let requires a body", form.span);
  if (!bound.ok()) return bound;
  // An annotated pattern is checked here as a flat let and the evaluator's
  // own `let` check it.
  if (auto d = validateLetAnnotation(session, form, bound.value)) return {{}, d};
  // The pattern is bound in a copy, so the names are visible to this body and not to the lines
  // after the `let`.
  Env scope = env;
  if (auto d = bindPattern(bound.value, scope, form.terms[1])) return {{}, d};
  // All lines but the last are evaluated as ordinary forms and their values dropped; an error in
  // one still ends the render. The last line alone is rendered as a view.
  for (const Form& line : body.first(body.size() - 1)) {
    EvalResult r = evalForm(session, scope, line);
    if (!r.ok()) return r;
  }
  return render(session, body.back(), scope);
}

// The chosen case brings its own environment, which may hold names bound by its pattern, so the
// body must be rendered in `selected.env` and not in `env`.
EvalResult renderMatch(Session& session, const Form& form, const Env& env) {
  MatchSelection selected = selectMatch(session, form, env);
  if (selected.diagnostic) return {{}, selected.diagnostic};
  return renderBlock(session, selected.body, selected.env);
}

EvalResult renderText(Session& session, const Form& form, const Env& env) {
  TextResult text = interpolateTerm(session, env, form.terms[0]);
  if (!text.ok()) return {{}, text.diagnostic};
  auto node = value::make<View>();
  node->Text = std::move(text.text);
  node->Span = form.span;
  return made(std::move(node));
}

// A property line: `:name value`, or `:name` over one value line, or a
// lone `:style` over style declarations.
std::optional<Diagnostic> applyPropertyLine(Session& session, View& element, const Form& line, const Env& env) {
  const std::string& name = line.terms[0].text;
  // Asked before the general shapes, because a lone `:style` over a single declaration also has
  // one term and one child and would otherwise be taken for a value line.
  StyleSugar style = stylePropertySugar(session, line);
  if (style.error) return style.error;
  if (style.form) return applyProperty(session, element, name, style.form, env, nullptr, line.span);
  if (line.terms.size() == 2) return applyProperty(session, element, name, nullptr, env, &line.terms[1], line.span);
  if (line.terms.size() == 1 && line.children.size() == 1)
    return applyProperty(session, element, name, &line.children[0], env, nullptr, line.span);
  // Passing neither a block nor a term makes applyProperty report that exactly one value is
  // required. This covers `:name` alone, `:name` over several lines and a line with more than two
  // terms.
  return applyProperty(session, element, name, nullptr, env, nullptr, line.span);
}

// Inline terms are read first, left to right, then the child lines in order. For `p "a" :class "b"
// "c"` the element gets the text children "a" and "c" and the property `class` with "b".
EvalResult renderElement(Session& session, const Form& form, const Env& env) {
  std::string_view tag = form.Head();
  if (tag == "br" && (form.terms.size() > 1 || !form.children.empty()))
    return refused(diag::kArity, "br does not accept properties or children", form.span);
  auto element = value::make<View>();
  element->Tag = std::string(tag);
  element->Span = form.span;
  for (size_t i = 1; i < form.terms.size(); ++i) {
    const Term& term = form.terms[i];
    if (term.kind == TermKind::Keyword) {
      // A keyword takes the next term as its value, whatever that term is, so a second keyword
      // right behind it is read as the value and not as another property.
      if (i + 1 == form.terms.size()) return refused(diag::kArity, ":" + term.text + " requires a value", term.span);
      ++i;
      if (auto d = applyProperty(session, *element, term.text, nullptr, env, &form.terms[i], term.span)) return {{}, d};
      continue;
    }
    EvalResult v = evalTerm(session, env, term);
    if (!v.ok()) return v;
    auto text = value::make<View>();
    // An inline term becomes a text child whatever its value is. A View can be added as a child
    // only through a line below the element.
    text->Text = stringValue(v.value);
    text->Span = term.span;
    element->Children.push_back(std::move(text));
  }
  for (const Form& line : form.children) {
    if (!line.terms.empty() && line.terms[0].kind == TermKind::Keyword) {
      if (auto d = applyPropertyLine(session, *element, line, env)) return {{}, d};
      continue;
    }
    EvalResult r = render(session, line, env);
    if (!r.ok()) return r;
    if (auto d = appendRendered(r.value, line.span, element->Children)) return {{}, d};
  }
  // Runs last because the check is given the whole element, with its properties and children in
  // place.
  if (tag == "canvas")
    if (auto d = validateCanvas(*element)) return {{}, d};
  return made(std::move(element));
}

// The order decides what a line means: style sugar, then special forms, then a lone String, then a
// known tag, and a component call last. A component named like a special form or a tag is
// therefore not reached from here.
EvalResult renderOne(Session& session, const Form& form, const Env& env) {
  StyleSugar sheet = stylesheetSugar(session, form);
  if (sheet.error) return {{}, sheet.error};
  // The rewritten form goes through render again and so counts as one more level of depth.
  if (sheet.form) return render(session, *sheet.form, env);
  std::string_view head = form.Head();
  switch (findSpecialForm(head)) {
    case SpecialForm::Match: return renderMatch(session, form, env);
    case SpecialForm::If: return renderIf(session, form, env);
    case SpecialForm::Let: return renderLet(session, form, env);
    case SpecialForm::When: return renderWhen(session, form, env);
    case SpecialForm::For: return renderFor(session, form, env);
    case SpecialForm::Views: return renderViews(session, form, env);
    // An ordinary call may return a View, a sequence or something else. The kind is not tested
    // here; appendRendered refuses a wrong one when the result is placed among children.
    case SpecialForm::Call: return evalForm(session, env, form);
    default: break;
  }
  if (form.terms.size() == 1 && form.terms[0].kind == TermKind::String) return renderText(session, form, env);
  if (!head.empty() && IsSessionViewTag(head)) return renderElement(session, form, env);
  ComponentResult component = renderComponent(session, form, env);
  // `handled` is tested before the result because a component that failed is handled too, and its
  // own diagnostic must win over the general refusal below.
  if (component.handled) return component.result;
  return refused(diag::kWrongKind, "expected a view element, got " + std::string(head), form.span);
}

}  // namespace

// Copies references and not nodes, so a View that is placed twice is one shared object. Sequences
// are flattened as they are added, so an element's children are all Views.
std::optional<Diagnostic> appendRendered(const value::Value& rendered, const Span& at,
                                         std::vector<value::Ref<View>>& into) {
  if (asView(rendered)) {
    into.push_back(rendered.ref<View>());
    return std::nullopt;
  }
  if (const ViewSequence* views = asViewSequence(rendered)) {
    into.insert(into.end(), views->Items.begin(), views->Items.end());
    return std::nullopt;
  }
  return modelDiagnostic(diag::kWrongKind, "view children must be View or Views", at);
}

// `scope` grows line by line: each flat let is visible to the lines after it, and the caller's
// environment stays unchanged.
EvalResult renderBlock(Session& session, std::span<const Form> body, const Env& env) {
  // There is no form to point at in an empty body, hence the empty span.
  if (body.empty()) return refused(diag::kMalformedForm, "view block requires an expression", Span{});
  Env scope = env;
  for (size_t i = 0; i + 1 < body.size(); ++i) {
    const Form& form = body[i];
    if (isFlatLet(&form)) {
      if (auto d = bindFlatLet(session, form, scope)) return {{}, d};
      continue;
    }
    EvalResult r = evalForm(session, scope, form);
    if (!r.ok()) return r;
  }
  const Form& last = body.back();
  // A flat let binds for the lines after it, so in the last place it would leave the block without
  // a view to return.
  if (isFlatLet(&last)) return refused(diag::kMalformedForm, "let binding must be followed by a view", last.span);
  return render(session, last, scope);
}

EvalResult render(Session& session, const Form& form, const Env& env) {
  // Held in a local so that the level lasts for the whole nested render, and tested before any
  // work is done on the form.
  NestedEvaluation level(session, form.span);
  if (level.refused()) return {{}, level.refused()};
  return WithStackReserve([&] { return renderOne(session, form, env); });
}

}  // namespace tavrine::check
