// Names as a macro's defining module sees them: what each module declares,
// the qualification of a template's free names in its defining module, the
// binding keys that keyword literals of rule patterns compare, and the
// definition-site resolution of names a rule template introduced.
#include <algorithm>
#include <array>

#include "phase0/declaration_heads.h"
#include "expander/macro_expander.h"
#include "support/stack_reserve.h"

namespace tavrine::expander {

using namespace tavrine::phase0;

namespace {

// A qualified name as a one-part path.
void setCanonicalMacroPath(Term& t, std::string name) {
  t.text = std::move(name);
  t.clearPartList();
}

}  // namespace

std::vector<std::string> macroDeclarationNames(const std::vector<const Form*>& forms) {
  // Sorted once: a module declares thousands of names and is asked about
  // them for every template it expands.
  std::vector<std::string> names;
  names.reserve(forms.size());
  for (const Form* f : forms) {
    const std::string_view head = f->Head();
    const DeclarationInfo* declaration = findDeclaration(head);
    if (!declaration || !declaration->declares || f->terms.size() < 2 || !onePartPath(f->terms[1])) continue;
    names.push_back(f->terms[1].text);
    // A variant's cases and a protocol's methods are module-level names; a
    // record's fields are not.
    if (head != "variant" && head != "protocol") continue;
    for (const Form& member : f->children)
      if (!member.terms.empty() && onePartPath(member.terms[0])) names.push_back(member.terms[0].text);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

bool moduleTables::declares(const std::string& name) const {
  return declared && std::binary_search(declared->begin(), declared->end(), name);
}

const moduleTables* macroExpander::tables(const std::string& module) const {
  auto it = modules.find(module);
  return it == modules.end() ? nullptr : &it->second;
}

namespace {

// Qualifies the free names of a template's output in its defining module.
class Qualification {
 public:
  Qualification(const std::string& module, const moduleTables* tables, const ParameterSet& alone)
      : module_(module), tables_(tables), alone_(alone) {}

  void form(Form& f) {
    WithStackReserve([&] {
      const std::string_view head = f.Head();
      const DeclarationInfo* declaration = findDeclaration(head);
      const bool declares = declaration && declaration->declares;
      for (size_t i = 0; i < f.terms.size(); ++i)
        if (!(declares && i == 1)) term(f.terms[i]);
      const bool members = declaration && declaration->members;
      for (Form& child : f.children) {
        if (!members) {
          form(child);
          continue;
        }
        for (size_t i = 1; i < child.terms.size(); ++i) term(child.terms[i]);
        for (Form& grandchild : child.children) form(grandchild);
      }
      return 0;
    });
  }

 private:
  void term(Term& t) {
    for (Term& item : t.items) term(item);
    if (t.expr) form(*t.expr);
    if (t.hasDetails())
      for (StringPart& part : t.details().stringParts)
        if (part.expr) form(*part.expr);
    if (t.kind != TermKind::Path || t.binding() != 0 || !tables_) return;
    const PathParts parts = t.parts();
    if (parts.empty() || std::find(alone_.begin(), alone_.end(), parts.front()) != alone_.end()) return;
    const moduleUnit& unit = *tables_->unit;
    if (parts.size() == 1) {
      if (tables_->declares(parts[0])) {
        setCanonicalMacroPath(t, module_ + "::" + parts[0]);
      } else if (auto s = unit.selections.find(parts[0]); s != unit.selections.end()) {
        setCanonicalMacroPath(t, s->second.module + "::" + s->second.name);
      }
    } else if (parts.size() == 2) {
      if (auto i = unit.imports.find(parts[0]); i != unit.imports.end())
        setCanonicalMacroPath(t, i->second + "::" + parts[1]);
    }
  }

  const std::string& module_;
  const moduleTables* tables_;
  const ParameterSet& alone_;
};

}  // namespace

void macroExpander::qualifyMacroDefinitionForms(std::vector<Form>& forms, const std::string& module,
                                                const ParameterSet& alone) const {
  Qualification q(module, tables(module), alone);
  for (Form& f : forms) q.form(f);
}

std::string macroExpander::ruleBindingKey(const std::string& module, const std::string& text, PathParts parts) const {
  if (text.find("::") != std::string::npos) return text;
  const moduleTables* t = tables(module);
  if (!t) return text;
  const moduleUnit& unit = *t->unit;
  if (parts.size() == 1) {
    if (t->declares(parts[0])) return module + "::" + parts[0];
    if (auto s = unit.syntaxSelections.find(parts[0]); s != unit.syntaxSelections.end())
      return s->second.module + "::" + s->second.name;
    if (auto s = unit.selections.find(parts[0]); s != unit.selections.end())
      return s->second.module + "::" + s->second.name;
    return text;
  }
  if (parts.size() == 2) {
    if (auto i = unit.syntaxImports.find(parts[0]); i != unit.syntaxImports.end()) return i->second + "::" + parts[1];
    if (auto i = unit.imports.find(parts[0]); i != unit.imports.end()) return i->second + "::" + parts[1];
  }
  return text;
}

namespace {

// Names a rule template wrote (exactly the defining module's scope and the
// invocation's introduction scope) become the names they denote there.
class DefinitionSite {
 public:
  DefinitionSite(const macroExpander& expander, const Scope& introduction, const std::string& module,
                 const Span& at)
      : expander_(expander), introduction_(introduction.id), module_(module), at_(at) {}

  // The syntax as forms, each name it wrote in the defining module
  // qualified as it is converted.
  std::optional<std::vector<Form>> forms(const Syntax& s) {
    return FormsBy(s, [this](const Syntax& element) { return form(element); });
  }

 private:
  Form form(const Syntax& s) {
    Form f;
    if (!s.form) return f;
    return WithStackReserve([&] {
      const syntaxForm& p = *s.form;
      f.span = placed(s, p.span);
      f.malformed = p.malformed;
      f.terms.reserve(p.terms.size());
      for (const Syntax& t : p.terms) f.terms.push_back(term(t));
      f.children.reserve(p.children.size());
      for (const Syntax& c : p.children) f.children.push_back(form(c));
      return std::move(f);
    });
  }

  Term term(const Syntax& s) {
    if (!s.term) return Term{};
    Term t = termFields(*s.term);
    t.span = placed(s, t.span);
    if (std::string name = qualified(s); !name.empty()) {
      t.text = std::move(name);
      t.clearPartList();
    }
    nested(s, t);
    return t;
  }

  void nested(const Syntax& s, Term& t) {
    WithStackReserve([&] {
      const syntaxTerm& p = *s.term;
      t.items.reserve(p.items.size());
      for (const Syntax& item : p.items) t.items.push_back(term(item));
      if (p.expr) t.expr = makeForm(form(*p.expr));
      if (!p.stringParts.empty()) {
        TermDetails& d = t.details();
        d.stringParts.reserve(p.stringParts.size());
        for (const syntaxStringPart& part : p.stringParts) {
          StringPart& sp = d.stringParts.emplace_back();
          sp.text = part.text;
          sp.span = placed(s, part.span);
          if (part.expr) sp.expr = makeForm(form(*part.expr));
        }
      }
      return 0;
    });
  }

  // A node's span, or the invocation's when another module wrote it.
  Span placed(const Syntax& s, const Span& own) const { return s.source.module == module_ ? own : at_; }

  // The module M whose {module scope, introduction scope} is exactly the
  // set at the syntax phase; every id is unique, so at most one fits. The
  // last one found is kept: a template's names are all its module's.
  const std::string* definingModule(const ScopeSet& scopes) {
    const std::vector<ScopeID>& ids = scopes.idsAt(kSyntaxPhase);
    if (ids.size() != 2) return nullptr;
    ScopeID other = 0;
    if (ids[0] == introduction_) other = ids[1];
    else if (ids[1] == introduction_) other = ids[0];
    else return nullptr;
    if (other == lastScope_) return lastModule_;
    for (const auto& [path, scope] : expander_.moduleScopes)
      if (scope && scope->id == other) {
        lastScope_ = other;
        lastModule_ = &path;
        lastTables_ = expander_.tables(path);
        return &path;
      }
    return nullptr;
  }

  // The name an unbound path written in the defining module denotes there,
  // or empty when it stays as written.
  std::string qualified(const Syntax& s) {
    const syntaxTerm& t = *s.term;
    if (t.kind != TermKind::Path || t.binding != 0) return {};
    const std::string* module = definingModule(s.scopes);
    if (!module) return {};
    const moduleTables* tables = lastTables_;
    if (!tables) return {};
    const moduleUnit& unit = *tables->unit;
    const PathParts parts = t.pathParts();
    if (parts.size() == 1) {
      if (tables->declares(parts[0])) return *module + "::" + parts[0];
      if (auto sel = unit.selections.find(parts[0]); sel != unit.selections.end())
        return sel->second.module + "::" + sel->second.name;
    } else if (parts.size() == 2) {
      if (auto i = unit.imports.find(parts[0]); i != unit.imports.end()) return i->second + "::" + parts[1];
    }
    return {};
  }

  const macroExpander& expander_;
  ScopeID introduction_;
  const std::string& module_;
  Span at_;
  ScopeID lastScope_ = 0;
  const std::string* lastModule_ = nullptr;
  const moduleTables* lastTables_ = nullptr;
};

}  // namespace

std::optional<std::vector<Form>> macroExpander::definitionSiteForms(const Syntax& syntax, const Scope& introduction,
                                                                     const std::string& module, const Span& at) const {
  DefinitionSite site(*this, introduction, module, at);
  return site.forms(syntax);
}

}  // namespace tavrine::expander
