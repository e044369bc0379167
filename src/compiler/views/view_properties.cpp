// Two rewrites of view properties before they are compiled: `:bind
// model.field` becomes a value, an input handler and a marker, and a
// handler written as an indented expression of the model becomes a
// function of the model, followed by a marker naming it.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/program_compiler.h"
#include "compiler/views/view_forms.h"
#include "screenmodel/view_events.h"

namespace tavrine::compiler {

namespace {

using phase0::Form;
using phase0::Span;
using phase0::Term;
using phase0::TermKind;

struct eventParameter {
  std::string_view event;
  std::string_view parameter;
};

// Events whose handler receives a second argument besides the model.
constexpr std::array<eventParameter, 7> kEventParameters{{
    {"files", "files"},
    {"input", "value"},
    {"navigate", "value"},
    {"pointer", "event"},
    {"drag", "event"},
    {"key", "event"},
    {"frame", "event"},
}};

Term trueTerm(const Span& span) {
  Term t;
  t.kind = TermKind::Bool;
  t.text = "true";
  t.span = span;
  return t;
}

bool beginsWithFn(const Form& form) {
  return !form.terms.empty() && form.terms.front().kind == TermKind::Path && form.terms.front().text == "fn";
}

}  // namespace

// A message named for an event must fit what the event delivers: a case
// with a payload takes the event's value, so the event must have one, and
// an event that always has one cannot be answered by a case without. The
// window would otherwise fail at the first event.
std::optional<std::string> functionBuilder::messageBindingProblem(const std::string& property,
                                                                  const Term& handler) const {
  if (handler.kind != TermKind::Path || handler.binding() != 0 || handler.parts().size() != 1) return std::nullopt;
  auto found = program->constructors.find(handler.text);
  if (found == program->constructors.end()) return std::nullopt;
  const std::string_view event = std::string_view(property).substr(3);
  if (found->second.caseDef->hasPayload && !screenmodel::isPayloadEvent(event))
    return ":" + property + " requires a zero-argument message constructor";
  if (!found->second.caseDef->hasPayload && screenmodel::isValueEvent(event))
    return ":" + property + " requires a unary message constructor";
  return std::nullopt;
}

Expected<std::vector<viewProperty>> functionBuilder::lowerViewProperties(std::span<const viewProperty> properties,
                                                                         viewForms& made) {
  std::vector<viewProperty> out;
  out.reserve(properties.size() + 2);
  for (const viewProperty& p : properties) {
    const std::string& name = p.name->text;
    const Span& at = p.name->span;
    if (name == "bind") {
      const Term* bound = p.value.form ? nullptr : p.value.term;
      if (!bound || bound->kind != TermKind::Path || bound->parts().size() != 2 || bound->parts()[0] != "model")
        return fail(bound ? bound->span : at, ":bind requires model.field");
      out.push_back(viewProperty{&made.term(keywordTerm("value", at)), expression{bound, nullptr}});

      std::vector<Term> parameters;
      parameters.push_back(pathTerm("model", at));
      parameters.push_back(pathTerm("value", at));
      Form& handler = made.functionForm(at, std::move(parameters));
      Form& update = handler.children.emplace_back();
      update.span = at;
      update.terms.push_back(pathTerm("with", at));
      update.terms.push_back(pathTerm("model", at));
      Form& field = update.children.emplace_back();
      field.span = bound->span;
      field.terms.push_back(keywordTerm(bound->parts()[1], bound->span));
      field.terms.push_back(pathTerm("value", at));
      out.push_back(viewProperty{&made.term(keywordTerm("on-input", at)), expression{nullptr, &handler}});
      out.push_back(viewProperty{&made.term(keywordTerm("$tavrine-bind-input", at)),
                                 expression{&made.term(trueTerm(at)), nullptr}});
      continue;
    }
    if (name.starts_with("on-") && p.value.term && !p.value.form)
      if (auto refused = messageBindingProblem(name, *p.value.term)) return fail(at, *refused);
    if (name.starts_with("on-") && p.value.form && !beginsWithFn(*p.value.form)) {
      std::vector<Term> parameters;
      parameters.push_back(pathTerm("model", at));
      const std::string_view event = std::string_view(name).substr(3);
      for (const eventParameter& e : kEventParameters)
        if (e.event == event) parameters.push_back(pathTerm(e.parameter, at));
      Form& handler = made.functionForm(at, std::move(parameters));
      made.lend(*p.value.form, handler.children);
      out.push_back(viewProperty{p.name, expression{nullptr, &handler}});
      out.push_back(viewProperty{&made.term(keywordTerm("$tavrine-model-" + name, at)),
                                 expression{&made.term(trueTerm(at)), nullptr}});
      continue;
    }
    out.push_back(p);
  }
  return out;
}

}  // namespace tavrine::compiler
