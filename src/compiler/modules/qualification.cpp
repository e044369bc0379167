#include "compiler/modules/qualification.h"

#include <unordered_map>

#include "phase0/syntax/binding_walk.h"
#include "phase0/syntax/type_reference.h"

namespace tavrine::compiler {

namespace {

using phase0::Form;
using phase0::Term;
using phase0::TermKind;

std::string qualified(const std::string& path, std::string_view name) {
  std::string out = path;
  out += "::";
  out.append(name);
  return out;
}

void setQualified(Term& term, std::string text) {
  term.text = std::move(text);
  term.clearPartList();
}

// alias.name through a plain `use`, when the module exports the name.
std::optional<std::string> throughImport(std::string_view alias, std::string_view name, const linkedUnit& unit,
                                         const unitTable& units) {
  auto import = unit.imports.find(std::string(alias));
  if (import == unit.imports.end()) return std::nullopt;
  auto target = units.find(import->second);
  if (target == units.end() || !target->second->exportsName(std::string(name))) return std::nullopt;
  return qualified(target->second->path, name);
}

std::optional<std::string> ownOrSelected(const std::string& name, const linkedUnit& unit) {
  if (unit.declarations.count(name)) return qualified(unit.path, name);
  auto selection = unit.selections.find(name);
  if (selection != unit.selections.end()) return qualified(selection->second.module, selection->second.name);
  return std::nullopt;
}

std::optional<std::string> resolveReference(const Term& term, const linkedUnit& unit, const unitTable& units) {
  if (term.parts().size() == 1) return ownOrSelected(term.text, unit);
  if (term.parts().size() == 2) return throughImport(term.parts()[0], term.parts()[1], unit, units);
  return std::nullopt;
}

std::string resolveTypeName(std::string_view name, const linkedUnit& unit, const unitTable& units) {
  size_t dot = name.find('.');
  if (dot == std::string_view::npos) {
    if (auto q = ownOrSelected(std::string(name), unit)) return *q;
    return std::string(name);
  }
  if (name.find('.', dot + 1) != std::string_view::npos) return std::string(name);
  if (auto q = throughImport(name.substr(0, dot), name.substr(dot + 1), unit, units)) return *q;
  return std::string(name);
}

// The types a binder's items are written with, when it destructures.
// (Qualifying a type leaves the name it binds as it was.)
void rewriteBinderTypes(Term& binder, const linkedUnit& unit, const unitTable& units) {
  if (binder.kind != TermKind::Vector) return;
  for (Term& item : binder.items) rewriteTypeTerm(item, unit, units);
}

void rewriteParameterTypes(Term& vector, const linkedUnit& unit, const unitTable& units) {
  for (Term& parameter : vector.items) {
    rewriteTypeTerm(parameter, unit, units);
    rewriteBinderTypes(parameter, unit, units);
  }
}

// Qualifies what the binding walk reports read where it stands, unless a
// local binds its root name. The locals are counted names with an undo
// list, so a scope costs nothing to open and its names go when it closes.
class qualifier : public phase0::BindingSink<Form> {
 public:
  qualifier(const localNames& locals, const linkedUnit& unit, const unitTable& units) : unit_(unit), units_(units) {
    for (const std::string& name : locals) ++counts_[name];
  }

  void reference(Term& term) override {
    rewriteTypeTerm(term, unit_, units_);
    // For a term without a hygienic binding: its root name is its first
    // part, read in place.
    if (term.kind != TermKind::Path || term.parts().empty() || term.binding() != 0 || isLocal(term.parts().front()))
      return;
    if (auto q = resolveReference(term, unit_, units_)) setQualified(term, std::move(*q));
  }

  void bind(Term& binder, phase0::BinderKind) override {
    rewriteTypeTerm(binder, unit_, units_);
    rewriteBinderTypes(binder, unit_, units_);
    names(binder);
  }

  // A binder's names, visible until the scope open now closes (or for the
  // whole walk, before any scope is open): a destructuring pattern binds
  // each of its items.
  void names(const Term& binder) {
    if (binder.kind != TermKind::Vector) return add(binder.BindingName());
    for (const Term& item : binder.items) add(item.BindingName());
  }

  // A case name is the module's or an import's whatever the locals are.
  void caseName(Term& term) override {
    rewriteTypeTerm(term, unit_, units_);
    if (term.kind != TermKind::Path || term.parts().empty() || term.binding() != 0) return;
    if (auto q = resolveReference(term, unit_, units_)) setQualified(term, std::move(*q));
  }

  void open(phase0::ScopeKind, const Form*) override { marks_.push_back(added_.size()); }
  void close() override {
    for (size_t i = added_.size(); i > marks_.back(); --i) --counts_[added_[i - 1]];
    added_.resize(marks_.back());
    marks_.pop_back();
  }

 private:
  void add(std::string name) {
    ++counts_[name];
    added_.push_back(std::move(name));
  }

  bool isLocal(const std::string& name) const {
    auto it = counts_.find(name);
    return it != counts_.end() && it->second > 0;
  }

  const linkedUnit& unit_;
  const unitTable& units_;
  std::unordered_map<std::string, size_t> counts_;
  std::vector<std::string> added_;
  std::vector<size_t> marks_;
};

bool hasParameterVector(const Form& form, size_t vectorAt) {
  return form.terms.size() > vectorAt && form.terms[vectorAt].kind == TermKind::Vector;
}

// The parameters at `vectorAt` (when they are a vector) are the body's
// first locals.
void rewriteBody(Form& form, size_t vectorAt, const linkedUnit& unit, const unitTable& units) {
  qualifier q(localNames{}, unit, units);
  if (hasParameterVector(form, vectorAt))
    for (const Term& parameter : form.terms[vectorAt].items) q.names(parameter);
  phase0::walkBindingBlock(std::span<Form>(form.children.data(), form.children.size()), q);
}

void rewriteParametersAndBody(Form& form, size_t vectorAt, const linkedUnit& unit, const unitTable& units) {
  if (hasParameterVector(form, vectorAt)) rewriteParameterTypes(form.terms[vectorAt], unit, units);
  rewriteBody(form, vectorAt, unit, units);
}

}  // namespace

void rewriteTypeTerm(Term& term, const linkedUnit& unit, const unitTable& units) {
  if ((term.kind != TermKind::Annotation && term.kind != TermKind::ReturnAnnotation) || term.typeName().empty()) return;
  const phase0::TypeNameMapper mapName = [&](std::string_view name) { return resolveTypeName(name, unit, units); };
  if (term.typeName().size() == 1) {
    // The usual one-part type is read in place, without copying its parts.
    auto rewritten = phase0::RewriteTypeText(term.typeName().front(), mapName);
    if (rewritten && *rewritten != term.typeName().front())
      term.details().typeName = phase0::TypeNameParts{std::move(*rewritten)};
    return;
  }
  phase0::TypeNameParts parts(term.typeName().begin(), term.typeName().end());
  phase0::TypeNameParts rewritten = phase0::RewriteTypeReference(parts, mapName);
  if (rewritten != parts) term.details().typeName = std::move(rewritten);
}

void rewriteTerm(Term& term, const localNames& locals, const linkedUnit& unit, const unitTable& units) {
  qualifier q(locals, unit, units);
  phase0::walkBindingTerm(term, q);
}

void rewriteForm(Form& form, const localNames& locals, const linkedUnit& unit, const unitTable& units) {
  qualifier q(locals, unit, units);
  phase0::walkBindingForm(form, q);
}

void rewriteBlock(std::vector<Form*>& forms, const localNames& locals, const linkedUnit& unit,
                  const unitTable& units) {
  qualifier q(locals, unit, units);
  phase0::walkBindingBlock(std::span<Form* const>(forms.data(), forms.size()), q);
}

void rewriteBlock(phase0::CompactList<Form>& forms, const localNames& locals, const linkedUnit& unit,
                  const unitTable& units) {
  qualifier q(locals, unit, units);
  phase0::walkBindingBlock(std::span<Form>(forms.data(), forms.size()), q);
}

// A declaration without a name is refused later, at its form; only a
// simple name is declared, any other name term is refused later as written.
void rewriteDeclarationName(Form& form, const linkedUnit& unit) {
  if (form.terms.size() >= 2 && form.terms[1].kind == TermKind::Path && form.terms[1].parts().size() == 1)
    setQualified(form.terms[1], qualified(unit.path, form.terms[1].text));
}

void rewriteDeclarationRest(Form& form, const linkedUnit& unit, const unitTable& units) {
  rewriteDefinitionTerms(form, unit, units);
  rewriteDefinitionBody(form, unit, units);
}

void rewriteDefinitionTerms(Form& definition, const linkedUnit& unit, const unitTable& units) {
  if (definition.terms.size() < 2) return;
  for (size_t i = 2; i < definition.terms.size(); ++i) rewriteTypeTerm(definition.terms[i], unit, units);
  if (hasParameterVector(definition, 2)) rewriteParameterTypes(definition.terms[2], unit, units);
}

void rewriteDefinitionBody(Form& definition, const linkedUnit& unit, const unitTable& units) {
  if (definition.terms.size() < 2) return;
  rewriteBody(definition, 2, unit, units);
}

void rewriteDeclaration(Form& form, const linkedUnit& unit, const unitTable& units) {
  std::string_view head = form.Head();
  if (head == "implement") {
    rewriteImplementation(form, unit, units);
    return;
  }
  if (head == "def" || head == "intrinsic") {
    rewriteDeclarationRest(form, unit, units);
    rewriteDeclarationName(form, unit);
    return;
  }
  // A declaration without a name is refused later, at its form.
  if (form.terms.size() < 2) return;
  std::string name = form.terms[1].text;
  for (size_t i = 2; i < form.terms.size(); ++i) rewriteTypeTerm(form.terms[i], unit, units);
  if (head == "const") {
    if (form.terms.size() == 3) rewriteTerm(form.terms[2], localNames{}, unit, units);
    localNames locals;
    rewriteBlock(form.children, locals, unit, units);
  } else if (head == "record") {
    for (Form& field : form.children)
      for (Term& term : field.terms) rewriteTypeTerm(term, unit, units);
  } else if (head == "variant" || head == "protocol") {
    for (Form& member : form.children) {
      if (member.terms.empty()) continue;
      if (member.terms[0].kind == TermKind::Path) setQualified(member.terms[0], qualified(unit.path, member.terms[0].text));
      for (size_t i = 1; i < member.terms.size(); ++i) rewriteTypeTerm(member.terms[i], unit, units);
    }
  }
  // Only a simple name is declared; any other name term is refused later
  // as written.
  if (form.terms[1].kind == TermKind::Path && form.terms[1].parts().size() == 1)
    setQualified(form.terms[1], qualified(unit.path, name));
}

void rewriteImplementation(Form& form, const linkedUnit& unit, const unitTable& units) {
  if (form.terms.size() < 3) return;
  rewriteTerm(form.terms[1], localNames{}, unit, units);
  rewriteTerm(form.terms[2], localNames{}, unit, units);
  const std::string& protocol = form.terms[1].text;
  size_t last = protocol.rfind("::");
  std::string prefix = last == std::string::npos ? std::string() : protocol.substr(0, last + 2);
  for (Form& method : form.children) {
    if (method.terms.size() < 2 || method.terms[1].kind != TermKind::Vector) continue;
    if (!prefix.empty() && method.terms[0].kind == TermKind::Path)
      setQualified(method.terms[0], prefix + method.terms[0].text);
    for (size_t i = 2; i < method.terms.size(); ++i) rewriteTypeTerm(method.terms[i], unit, units);
    rewriteParametersAndBody(method, 1, unit, units);
  }
}

}  // namespace tavrine::compiler
