// What the view renderer's files share: keys, render keys, property
// application and the rewritten view lines kept for the session.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/appmodel/app_model.h"

namespace tavrine::check {

using namespace tavrine::phase0;

// A rendered child placed among others: a View is appended, a
// ViewSequence's items one by one; anything else is refused at `at`.
std::optional<Diagnostic> appendRendered(const value::Value& rendered, const Span& at,
                                         std::vector<value::Ref<View>>& into);

// A keyed list: `for ITEM in COLLECTION [:key IDENTITY]` over one body root.
EvalResult renderFor(Session& session, const Form& form, const Env& env);

// A line calling a declared function whose result is `View` or `Views`;
// not handled (and nothing run) when the line is no such call.
struct ComponentResult {
  EvalResult result;
  bool handled = false;
};
ComponentResult renderComponent(Session& session, const Form& form, const Env& env);

// A `:key` value's display key and its identity among its siblings: "s:"
// and the String, or "i:" and the Int's digits, so that "7" and 7 differ.
struct ViewKey {
  std::string display;
  std::string identity;
};
std::optional<ViewKey> viewKey(const value::Value& v);

// The body root's one `:key`, evaluated in the item's environment.
struct FormKeyResult {
  ViewKey key;
  std::optional<Diagnostic> diagnostic;
};
FormKeyResult formKey(Session& session, const Form& root, const Env& env);

// The render key at this point: the environment's hidden entry (set for
// `for` items) when it holds a non-empty String, else the session's (set
// while a component renders).
std::string currentRenderKey(const Session& session, const Env& env);

// Applies one keyword property to the element being built. `block` is the
// property line's one child (or the rewritten `:style` block), `valueTerm`
// the inline value; at most one of them is set.
std::optional<Diagnostic> applyProperty(Session& session, View& element, std::string_view name, const Form* block,
                                        const Env& env, const Term* valueTerm, const Span& span);

// The handler id of an event (or `:bind`) property at `span`: stable for the
// same source position and render key from render to render.
std::string handlerID(const Session& session, std::string_view idName, const Span& span, const Env& env);

// The style sugar of a view line, rewritten once per source line and kept
// for the session's lifetime (rendered values may point into it). Null
// with `error` set when the rewrite fails; null without an error when the
// line is not that sugar.
struct StyleSugar {
  const Form* form = nullptr;
  std::optional<Diagnostic> error;
};
StyleSugar stylesheetSugar(Session& session, const Form& line);
StyleSugar stylePropertySugar(Session& session, const Form& line);

// An `if` line's inline condition term as a one-term form with the term's
// span, the shape in which conditions are evaluated.
const Form& inlineConditionForm(Session& session, const Form& ifForm);

}  // namespace tavrine::check
