// The keyword properties of a rendered element: its key, an input bound to
// a model field, event bindings with stable handler ids, the style turned
// into CSS text, and every other property stored as it is. Rendering runs
// no handler; the checks below are what of the event rules can fail here.
#include <charconv>
#include <string>

#include "check/appmodel/model_diagnostic.h"
#include "check/appmodel/view_rendering.h"
#include "check/eval/values.h"
#include "screenmodel/view_events.h"
#include "support/diagnostic_codes.h"
#include "support/fnv1a.h"
#include "value/plain.h"
#include "value/records.h"
#include "viewstyle/style.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

// The block when there is one, else the inline term.
EvalResult propertyValue(Session& session, const Form* block, const Env& env, const Term* valueTerm) {
  // Dereferences `valueTerm` whenever `block` is null, so one of the two must be set.
  // applyProperty refuses the case of neither before it calls anything that ends up here.
  return block ? evalForm(session, env, *block) : evalTerm(session, env, *valueTerm);
}

// Only the display half of the key is stored, so a String "7" and an Int 7 leave the same `Key` on
// the element. The diagnostic for a bad kind is worded here, since viewKey only answers with
// nullopt.
std::optional<Diagnostic> applyKey(Session& session, View& element, const Form* block, const Env& env,
                                   const Term* valueTerm, const Span& span) {
  EvalResult v = propertyValue(session, block, env, valueTerm);
  if (!v.ok()) return v.diagnostic;
  auto key = viewKey(v.value);
  if (!key) return modelDiagnostic(diag::kWrongKind, ":key must be a String or Int", span);
  element.Key = std::move(key->display);
  return std::nullopt;
}

// `:bind model.field`: the input shows the field and reports its edits.
std::optional<Diagnostic> applyBind(Session& session, View& element, const Form* block, const Env& env,
                                    const Term* valueTerm, const Span& span) {
  // The test of `block` comes first because `valueTerm` is null when a block was given. The
  // binding needs the path itself and not its value, so the term is inspected here and never goes
  // through propertyValue.
  if (block || valueTerm->kind != TermKind::Path || valueTerm->parts().size() != 2 ||
      valueTerm->parts()[0] != "model")
    return modelDiagnostic(diag::kMalformedForm, ":bind requires model.field", span);
  std::vector<std::string> parts = bindingParts(*valueTerm);
  const value::Value* holder = env.find(parts[0]);
  const value::Value* field = nullptr;
  if (holder) {
    if (const value::Map* m = value::asMap(*holder)) field = m->find(parts[1]);
    else if (const value::Record* r = value::asRecord(*holder)) field = r->get(parts[1]);
  }
  // `field` is still null in three cases that share this diagnostic: the holder is not in the
  // environment, it is neither a Map nor a Record, or it has no such field.
  if (!field) return modelDiagnostic(diag::kUnknownName, "unknown binding " + valueTerm->text, valueTerm->span);
  // Stores under the plain name "value", the same slot a `:value` property uses, so whichever of
  // the two comes later on the element wins. The "input" event below shares its slot with
  // `:on-input` in the same way.
  element.Props.insert_or_assign("value", *field);
  element.Events.insert_or_assign("input", Handler{handlerID(session, "bind", span, env), "bind"});
  return std::nullopt;
}

// The checks of a message bound to an event: a message value, or a
// constructor that the event's value fills.
std::optional<Diagnostic> checkMessage(const Session& session, std::string_view name, std::string_view event,
                                       bool constructor, bool withPayload, const Span& span) {
  std::string property(name);
  if (session.app.updateName.empty())
    return modelDiagnostic(diag::kApplicationOrLimit, ":" + property + " emits a message, but the app has no update function", span);
  // A constructor needs a payload to be filled by the event, while a ready message has no place
  // for one and is refused on a value event. `withPayload` is read only for constructors, so
  // callers may pass false for a message.
  if (constructor ? !withPayload : screenmodel::isValueEvent(event))
    return modelDiagnostic(diag::kArity, ":" + property + " requires a unary message constructor", span);
  if (constructor && !screenmodel::isPayloadEvent(event))
    return modelDiagnostic(diag::kArity, ":" + property + " requires a zero-argument message constructor", span);
  return std::nullopt;
}

std::optional<Diagnostic> applyEvent(Session& session, View& element, std::string_view name, const Form* block,
                                     const Env& env, const Term* valueTerm, const Span& span) {
  // Drops the "on-" prefix that applyProperty has already tested for, so "on-click" is stored
  // under "click". The handler id below is made from the full name, prefix included.
  std::string_view event = name.substr(3);
  std::string id = handlerID(session, name, span, env);
  // A block that is no function is an update of the model, lowered by the
  // compiler; here it is only recorded.
  if (block && block->Head() != "fn") {
    // The block is not evaluated, so an error inside it does not show while rendering.
    element.Events.insert_or_assign(std::string(event), Handler{std::move(id), "model"});
    return std::nullopt;
  }
  EvalResult v = propertyValue(session, block, env, valueTerm);
  if (!v.ok()) return v.diagnostic;
  std::string kind = "message";
  // A String is sent as it is, a message like a case without payload.
  if (value::asVariant(v.value) || value::asString(v.value)) {
    // The message value itself is not kept in the handler, which holds just an id and a kind. The
    // value is needed here for the checks alone.
    if (auto d = checkMessage(session, name, event, false, false, span)) return d;
  } else if (const FunctionValue* f = asFunction(v.value)) {
    // Constructors are looked up before declared functions, so a name found in both counts as a
    // constructor. A function without a name skips both lookups and is treated as an action.
    if (auto c = session.constructors.find(f->name); !f->name.empty() && c != session.constructors.end()) {
      if (auto d = checkMessage(session, name, event, true, !c->second.payloadName.empty(), span)) return d;
    } else {
      auto declared = session.functions.find(f->name);
      if (!f->name.empty() && declared != session.functions.end() && declared->second.async)
        return modelDiagnostic(diag::kWrongKind,
                               "async event actions are not allowed; emit a message and return a command from update",
                               span);
      // Checks the function against the event without putting anything on the element. "action" is
      // the kind for a function that is no constructor, and "message" stays for the rest.
      if (auto d = actionArguments(session, event, span, v.value)) return d;
      kind = "action";
    }
  } else {
    return modelDiagnostic(diag::kWrongKind, ":" + std::string(name) + " requires a function", span);
  }
  // Reached only after every check has passed, so a refused event leaves the element's Events as
  // they were. A second property for the same event replaces the first.
  element.Events.insert_or_assign(std::string(event), Handler{std::move(id), std::move(kind)});
  return std::nullopt;
}

}  // namespace

std::string currentRenderKey(const Session& session, const Env& env) {
  // A hidden entry that is absent, not a String or empty falls through to the session's key, so an
  // empty String cannot be used to clear the key for an inner scope.
  if (const value::Value* hidden = env.find(kHiddenRenderKey))
    if (const value::String* s = value::asString(*hidden); s && s->size() > 0) return std::string(s->text());
  return session.renderKey;
}

// For "on-click" at offset 120 the id is "on-click-120" without a render key, and "on-click-120-"
// plus the key's hash in hex with one. The items of a list share one source line and so one
// offset; the hash is what tells their handlers apart.
std::string handlerID(const Session& session, std::string_view idName, const Span& span, const Env& env) {
  std::string id(idName);
  id += '-';
  id += std::to_string(span.start.offset);
  std::string renderKey = currentRenderKey(session, env);
  if (renderKey.empty()) return id;
  // Sixteen characters hold any 64-bit number in base 16, so the conversion cannot run out of
  // room. It writes no terminator, hence the append by range.
  char digits[16];
  auto end = std::to_chars(digits, digits + sizeof digits, Fnv1a64(renderKey), 16).ptr;
  id += '-';
  id.append(digits, end);
  return id;
}

// An empty String is accepted and gives the display "" with the identity "s:". A value of any
// other kind gives nullopt, and the caller decides what to report.
std::optional<ViewKey> viewKey(const value::Value& v) {
  if (const value::String* s = value::asString(v)) {
    std::string text(s->text());
    return ViewKey{text, "s:" + text};
  }
  if (v.isInt()) {
    std::string digits = std::to_string(v.asInt());
    return ViewKey{digits, "i:" + digits};
  }
  return std::nullopt;
}

std::optional<Diagnostic> applyProperty(Session& session, View& element, std::string_view name, const Form* block,
                                        const Env& env, const Term* valueTerm, const Span& span) {
  if (!block && !valueTerm)
    return modelDiagnostic(diag::kKeywordEntries, ":" + std::string(name) + " requires exactly one value", span);
  // These three names branch off before the value is evaluated: a bind needs the raw path, and an
  // event block may have to stay unevaluated.
  if (name == "key") return applyKey(session, element, block, env, valueTerm, span);
  if (name == "bind") return applyBind(session, element, block, env, valueTerm, span);
  if (name.size() >= 3 && name.starts_with("on-")) return applyEvent(session, element, name, block, env, valueTerm, span);
  EvalResult v = propertyValue(session, block, env, valueTerm);
  if (!v.ok()) return v.diagnostic;
  // The property keeps the CSS text and not the value it was made from, so whatever reads Props
  // later finds a String under "style".
  if (name == "style") {
    auto css = viewstyle::Format(v.value);
    if (!css) return modelDiagnostic(diag::kWrongKind, css.error().message, span);
    v.value = value::makeString(std::move(*css));
  }
  element.Props.insert_or_assign(std::string(name), std::move(v.value));
  return std::nullopt;
}

}  // namespace tavrine::check
