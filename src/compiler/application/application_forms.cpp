// Generated forms of application lowering, and the look-up of the
// functions a declaration names, read from the modules as written.
#include <string>
#include <utility>
#include <vector>

#include "compiler/application/application.h"
#include "compiler/types/type_text.h"
#include "phase0/style/style_terms.h"

namespace tavrine::compiler {

namespace {

using phase0::Form;
using phase0::Span;
using phase0::Term;
using phase0::TermKind;
using phase0::style::keywordTerm;
using phase0::style::pathTerm;
using phase0::style::stringTerm;

std::unexpected<Failure> failAt(const std::string& path, const Span& span, std::string message) {
  return std::unexpected<Failure>(sourceError(path, span, std::move(message)));
}

// Where a name leads: the unit to search and the name to look for there. Whether that unit defines
// it is left to the callers to find out.
struct namedFunction {
  const linkedUnit* unit;
  std::string name;
};

// Resolves only the module part of a name. With `m` imported, `m.step` leads to that module's unit
// and the name `step`; a single name leads to the module it was selected from, or else to the
// entry unit itself.
Expected<namedFunction> findModule(const linkedUnit& entry, const unitTable& loaded,
                                   const Term& term) {
  namedFunction found{&entry, term.text};
  std::string module;
  if (term.parts().size() == 1) {
    auto selected = entry.selections.find(term.text);
    if (selected == entry.selections.end()) return found;
    module = selected->second.module;
    // The selection's own name replaces the written one, as the search goes through the other
    // module's definitions.
    found.name = selected->second.name;
  } else if (term.parts().size() == 2) {
    auto alias = entry.imports.find(term.parts()[0]);
    if (alias == entry.imports.end())
      return failAt(entry.path, term.span, fillMessage("module %s is not imported", {term.parts()[0]}));
    module = alias->second;
    found.name = term.parts()[1];
  } else {
    // With any other number of parts the whole text is searched for in the entry unit.
    return found;
  }
  // The fault is placed at the name in the entry module, since there is no unit to point into.
  auto unit = loaded.find(module);
  if (unit == loaded.end()) return failAt(entry.path, term.span, fillMessage("function %s is not defined", {term.text}));
  found.unit = unit->second;
  return found;
}

// Looks at no more than the head and the second term; definesNameShown calls it before the form's
// terms are read back.
bool definesName(const Form& form, const std::string& name) {
  return form.Head() == "def" && form.terms.size() >= 2 && form.terms[1].text == name;
}

// A definition of the name, its terms read back if it was held: the
// lowering reads the few functions an app names, so only those come back
// whole and the rest stay images until a pass reads them.
bool definesNameShown(Form& form, const std::string& name) {
  if (!definesName(form, name)) return false;
  form.releaseHeld();
  return true;
}

}  // namespace

// Needs only the head and name, so no form is read back here. The first definition of the name
// decides, and asyncForms is asked by the form's address, not by its name.
Expected<bool> linkedFunctionAsync(const linkedUnit& unit, const unitTable& loaded,
                                   const Term& function) {
  auto found = findModule(unit, loaded, function);
  if (!found) return std::unexpected(found.error());
  for (const Form* form : found->unit->forms)
    if (definesName(*form, found->name)) return found->unit->asyncForms.contains(form);
  return failAt(unit.path, function.span, fillMessage("function %s is not defined", {function.text}));
}

// Counts the items of the vector in the third term: `[]` gives 0 and `[model]` gives 1. A
// definition without a vector there is passed over, and if no other matches the answer is the same
// failure as for an undefined name.
Expected<size_t> linkedFunctionArity(const linkedUnit& unit, const unitTable& loaded,
                                     const Term& function) {
  auto found = findModule(unit, loaded, function);
  if (!found) return std::unexpected(found.error());
  for (Form* form : found->unit->forms)
    if (definesNameShown(*form, found->name) && form->terms.size() >= 3 && form->terms[2].kind == TermKind::Vector)
      return form->terms[2].items.size();
  return failAt(unit.path, function.span, fillMessage("function %s is not defined", {function.text}));
}

// The form returned still belongs to its unit. The path beside it lets a caller report a fault in
// the declaring module, not in the entry.
Expected<linkedDeclaration> linkedFunctionDeclaration(const linkedUnit& unit, const unitTable& loaded,
                                                      const Term& function) {
  auto found = findModule(unit, loaded, function);
  if (!found) return std::unexpected(found.error());
  for (Form* form : found->unit->forms)
    if (definesNameShown(*form, found->name)) return linkedDeclaration{form, found->unit->path};
  return failAt(unit.path, function.span, fillMessage("function %s is not defined", {function.text}));
}

// The nodes made here carry `span`, while the body keeps the spans it came with.
Form syntheticFunction(const std::string& name, const std::vector<std::string>& parameters, Form body,
                       const Span& span) {
  Form def;
  def.span = span;
  def.terms.push_back(pathTerm("def", span));
  def.terms.push_back(pathTerm(name, span));
  Term vector;
  vector.kind = TermKind::Vector;
  vector.span = span;
  for (const std::string& p : parameters) vector.items.push_back(pathTerm(p, span));
  def.terms.push_back(std::move(vector));
  def.children.push_back(std::move(body));
  return def;
}

Form emptyServerRequest(const std::string& alias, const Span& span) {
  Form request;
  request.span = span;
  Term head;
  // Text and parts must agree: the alias `web` gives the text `web.Request` and the parts `web`
  // and `Request`.
  head.kind = TermKind::Path;
  head.text = alias + ".Request";
  head.details().partList = {alias, "Request"};
  head.span = span;
  request.terms.push_back(std::move(head));
  // The reference points into request.children, so the next call may leave it dangling; each
  // result is used up before another field is added.
  auto field = [&](const char* name) -> Form& {
    Form& line = request.children.emplace_back();
    line.span = span;
    line.terms.push_back(keywordTerm(name, span));
    return line;
  };
  field("method").terms.push_back(stringTerm("", span));
  field("path").terms.push_back(stringTerm("", span));
  field("query").terms.push_back(stringTerm("", span));
  // Headers hold a block, a `dict` without entries, where the other fields hold an empty string on
  // their own line.
  Form& empty = field("headers").children.emplace_back();
  empty.span = span;
  empty.terms.push_back(pathTerm("dict", span));
  field("body").terms.push_back(stringTerm("", span));
  return request;
}

}  // namespace tavrine::compiler
