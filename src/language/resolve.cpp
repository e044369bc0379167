// Symbol resolution: which declaration the name under an offset denotes,
// and the narrower resolvers of type names, record fields and the record
// type of a variable.
#include <algorithm>

#include "language/cache.h"
#include "language/name_model.h"
#include "phase0/syntax/binding_walk.h"

namespace tavrine::language {

namespace {

std::vector<std::string> partsOf(const Term& term) {
  auto parts = term.parts();
  return std::vector<std::string>(parts.begin(), parts.end());
}

// The key of one look-up, built in a buffer that keeps its capacity: a
// large file's tokens look up a key for nearly every word.
std::string& scratchKey() {
  thread_local std::string key;
  return key;
}

std::vector<std::string> typeNameOf(const Term& term) {
  const auto& name = term.typeName();
  return std::vector<std::string>(name.begin(), name.end());
}

void placeForms(std::span<const Form> forms, const Form* parent, FormPlaces& out) {
  for (const Form& form : forms) {
    for (const Term& t : form.terms) out.add(termKey(t), formPlace{&form, parent});
    placeForms(form.children, &form, out);
  }
}

// A function's result type as written, else as the checker infers it
// (only a project that checks clean has inferred signatures), in its own
// module's spelling; empty for anything but a plain or qualified name.
std::vector<std::string> writtenOrInferredResult(Project& project, const definition& callee) {
  std::vector<std::string> type;
  const Module* module = project.module(callee.path);
  if (!module) return type;
  // Functions are top-level forms, found by bisection; one inside a
  // `syntax` form is looked for among them all.
  const auto& forms = module->forms;
  auto holding = std::lower_bound(forms.begin(), forms.end(), callee.span.start.offset,
                                  [](const Form& f, int64_t at) { return f.span.end.offset < at; });
  const Form* form = holding != forms.end() && holding->span.start.offset <= callee.span.start.offset &&
                             functionTerms(*holding)
                         ? &*holding
                         : callableForm(project, callee);
  if (form)
    for (const Term& t : form->terms)
      if (t.kind == TermKind::ReturnAnnotation) type = typeNameOf(t);
  if (!type.empty()) return type;
  auto inputs = signatureInputs(project, callee.path);
  CheckedSignatures inferred =
      checkedInferredSignatures(project.files(), inputs ? *inputs : project.digests(), callee.path);
  if (!inferred.valid || !inferred.signatures) return type;
  auto it = inferred.signatures->find(callee.key);
  if (it == inferred.signatures->end()) return type;
  const std::string& result = it->second.Result;
  if (result.empty() || result.find_first_of("[] ") != std::string::npos) return type;
  for (size_t start = 0;;) {
    const size_t dot = result.find('.', start);
    type.push_back(result.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return type;
}

// The record type a call gives, in the caller's spelling: the callee's
// written result, else the one the checker infers for it (only a project
// that checks clean has inferred signatures). Heads that are a plain name
// or an alias's name alone: resolving them looks at no variable's type.
std::vector<std::string> callResultType(Project& project, const std::string& path, const Form& call) {
  if (call.terms.empty() || call.terms[0].kind != TermKind::Path || !ordinaryCall(call)) return {};
  const Term& head = call.terms[0];
  const auto headParts = head.parts();
  if (headParts.size() > 2 || (headParts.size() == 2 && !project.imports(path).contains(headParts[0]))) return {};
  const definition* callee = resolveIn(project, path, head.span.start.offset);
  if (!callee || callee->kind != "declaration") return {};
  auto [memo, fresh] = project.callResultTypes().try_emplace(callee->key);
  if (fresh) memo->second = writtenOrInferredResult(project, *callee);
  const std::vector<std::string>& type = memo->second;
  if (callee->path == path || type.size() != 1) return callee->path == path ? type : std::vector<std::string>{};
  // A type of the callee's own module, named through the caller's alias of it.
  for (const auto& [alias, module] : project.imports(path))
    if (module == callee->path) return {alias, type[0]};
  return {};
}
// The record types of the variables an offset sees: a `let` whose name is
// annotated, whose value is a record built by its type's name or `with` a
// typed variable, is a call whose result is a record type, or is a typed
// variable itself; a parameter annotated with its type. Other bindings
// leave the types seen before them.
class VariableTypes : public phase0::BindingSink<const Form> {
 public:
  VariableTypes(Project& project, const std::string& path) : project_(project), path_(path) {}

  // The module's own forms: only its `let` forms before the one holding
  // the offset bind anything, so those alone are visited (found once per
  // request), and the holding form, found by bisection, is walked as far as
  // the offset; a walk per field access over every form before it made a
  // large file's tokens quadratic.
  std::vector<std::string> typeAt(const Module& module, const std::string& name, int64_t offset) {
    const auto& forms = module.forms;
    auto holding = std::lower_bound(forms.begin(), forms.end(), offset,
                                    [](const Form& f, int64_t at) { return f.span.end.offset < at; });
    const auto stop = static_cast<size_t>(holding - forms.begin());
    for (size_t i : project_.topLevelLets(path_)) {
      if (i >= stop) break;
      bindLet(forms[i]);
    }
    if (holding != forms.end() && holding->span.start.offset <= offset)
      phase0::walkBindingFormUntil(*holding, offset, *this);
    const Bound* bound = find(name);
    return bound ? typeOf(*bound) : std::vector<std::string>{};
  }

  void reference(const Term&) override {}
  void binder(const Form& form) override { binder_ = &form; }
  void bind(const Term& pattern, phase0::BinderKind kind) override {
    if (kind == phase0::BinderKind::Local && binder_ && &binder_->terms[1] == &pattern) bindLet(*binder_);
    if (kind == phase0::BinderKind::Parameter && pattern.kind == TermKind::Annotation && !pattern.typeName().empty())
      types_.push_back(Bound{pattern.text, typeNameOf(pattern), nullptr});
  }
  void open(phase0::ScopeKind, const Form*) override { marks_.push_back(types_.size()); }
  void close() override {
    types_.resize(marks_.back());
    marks_.pop_back();
  }

 private:
  // A call's result is looked up only for the name asked about.
  struct Bound {
    std::string name;
    std::vector<std::string> type;
    const Form* call;
  };

  const Bound* find(const std::string& name) const {
    for (auto it = types_.rbegin(); it != types_.rend(); ++it)
      if (it->name == name) return &*it;
    return nullptr;
  }
  std::vector<std::string> typeOf(const Bound& bound) const {
    return bound.call ? callResultType(project_, path_, *bound.call) : bound.type;
  }

  void bindLet(const Form& form) {
    const Term& bound = form.terms[1];
    if (bound.kind != TermKind::Path && bound.kind != TermKind::Annotation) return;
    std::vector<std::string> type = typeNameOf(bound);
    const Form* call = nullptr;
    auto valueForm = [&](const Form& value) {
      type = constructed(value);
      if (type.empty() && !value.terms.empty() && value.terms[0].kind == TermKind::Path && ordinaryCall(value))
        call = &value;
    };
    // The value is on the line (its children are then a body) or the
    // first line below.
    if (type.empty() && form.terms.size() >= 3) {
      const Term& value = form.terms[2];
      if (value.kind == TermKind::Path) type = partsOf(value);
      else if (value.kind == TermKind::Group && value.expr) valueForm(*value.expr);
    } else if (type.empty() && !form.children.empty()) {
      valueForm(form.children[0]);
    }
    if (!type.empty() || call) types_.push_back(Bound{bound.text, std::move(type), call});
  }

  std::vector<std::string> constructed(const Form& line) {
    if (line.Head() == "with" && line.terms.size() >= 2) {
      const Bound* bound = find(line.terms[1].text);
      return bound ? typeOf(*bound) : std::vector<std::string>{};
    }
    if (line.terms.empty()) return {};
    std::vector<std::string> parts = partsOf(line.terms[0]);
    const definition* type = resolveTypeIn(project_, path_, parts);
    if (type && type->kind == "record type") return parts;
    return {};
  }

  Project& project_;
  const std::string& path_;
  const Form* binder_ = nullptr;  // of the patterns being bound
  std::vector<Bound> types_;      // innermost last
  std::vector<size_t> marks_;
};

}  // namespace

void FormPlaces::finish() {
  // Forms are visited in source order, so the keys come nearly sorted; a
  // stable sort keeps the first place of a key ahead of the later ones.
  auto before = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (!std::is_sorted(entries_.begin(), entries_.end(), before))
    std::stable_sort(entries_.begin(), entries_.end(), before);
  size_t kept = 0;
  for (size_t i = 0; i < entries_.size(); ++i)
    if (kept == 0 || !(entries_[kept - 1].first == entries_[i].first)) entries_[kept++] = entries_[i];
  entries_.resize(kept);
}

const formPlace* FormPlaces::at(const SpanKey& key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const auto& entry, const SpanKey& k) { return entry.first < k; });
  return it != entries_.end() && it->first == key ? &it->second : nullptr;
}

FormPlaces formPlacesOf(const Module* module) {
  FormPlaces out;
  if (module) placeForms(module->forms, nullptr, out);
  out.finish();
  return out;
}

formPlace formContext(const Module* module, const SpanKey& key) {
  auto places = formPlacesOf(module);
  const formPlace* place = places.at(key);
  return place ? *place : formPlace{};
}

const definition* resolveTypeIn(Project& project, const std::string& path, const std::vector<std::string>& typeName) {
  if (!project.source(path)) return nullptr;
  const std::string* module = &path;
  std::string_view name;
  if (typeName.size() == 1) {
    name = typeName[0];
  } else if (typeName.size() == 2) {
    const Imports& imports = project.imports(path);
    auto it = imports.find(typeName[0]);
    if (it == imports.end()) return nullptr;
    module = &it->second;
    if (!project.exports(*module).contains(typeName[1])) return nullptr;
    name = typeName[1];
  } else {
    return nullptr;
  }
  const definition* d = project.definitionNamed(*module, name);
  if (!d || !d->kind.ends_with(" type")) return nullptr;
  return d;
}

definition resolveType(Project& project, const std::string& path, const std::vector<std::string>& typeName) {
  const definition* d = resolveTypeIn(project, path, typeName);
  return d ? *d : definition{};
}

std::vector<std::string> variableTypeAt(Project& project, const std::string& path, const std::string& name,
                                        int64_t offset) {
  const Module* module = project.module(path);
  if (!module) return {};
  return VariableTypes(project, path).typeAt(*module, name, offset);
}

std::optional<fieldTarget> fieldTargetIn(Project& project, const std::string& path, const Term* term,
                                        int64_t offset) {
  if (!term) return std::nullopt;
  bool twoPartPath = term->kind == TermKind::Path && term->parts().size() == 2;
  if (term->kind != TermKind::Annotation && term->kind != TermKind::Keyword && !twoPartPath) return std::nullopt;
  Span ns = nameSpan(*term);
  const auto& places = project.formPlaces(path);
  const formPlace* place = places.at(termKey(*term));
  const Form* parent = place ? place->parent : nullptr;
  std::vector<std::string> typeName;
  std::string_view fieldName;
  Span reported;
  if (term->kind == TermKind::Annotation && offset <= ns.end.offset && parent && parent->Head() == "record" &&
      parent->terms.size() >= 2) {
    typeName = partsOf(parent->terms[1]);
    fieldName = term->text;
    reported = ns;
  } else if (term->kind == TermKind::Keyword && parent) {
    reported = keywordNameSpan(*term);
    fieldName = term->text;
    if (parent->Head() == "with" && parent->terms.size() >= 2)
      typeName = variableTypeAt(project, path, parent->terms[1].text, parent->terms[1].span.start.offset);
    else if (!parent->terms.empty())
      typeName = partsOf(parent->terms[0]);
  } else if (twoPartPath && offset >= memberSpan(*term).start.offset) {
    auto parts = term->parts();
    if (project.imports(path).contains(parts[0])) return std::nullopt;
    fieldName = parts[1];
    reported = memberSpan(*term);
    typeName = variableTypeAt(project, path, parts[0], term->span.start.offset);
  } else {
    return std::nullopt;
  }
  const definition* type = resolveTypeIn(project, path, typeName);
  if (!type || type->kind != "record type") return std::nullopt;
  const Definitions& defs = project.definitions(type->path);
  std::string& key = scratchKey();
  key.assign(type->key).append(".").append(fieldName);
  auto it = defs.find(key);
  if (it == defs.end()) return std::nullopt;
  return fieldTarget{reported, &it->second};
}

std::optional<fieldReference> fieldReferenceAt(Project& project, const std::string& path, int64_t offset) {
  auto target = fieldTargetIn(project, path, termAt(project.module(path), offset), offset);
  if (!target) return std::nullopt;
  return fieldReference{target->span, *target->field};
}

const definition* resolveIn(Project& project, const std::string& path, int64_t offset) {
  const std::string* source = project.source(path);
  if (!source) return nullptr;
  const Module* module = project.module(path);
  if (const typeParameterOccurrence* occurrence = project.typeParameters(path).at(offset)) return &occurrence->target;
  // The term under the offset, found once for the field and the name.
  const Term* term = termAt(module, offset);
  if (auto field = fieldTargetIn(project, path, term, offset)) return field->field;
  if (auto ref = project.typeReferenceAt(path, offset)) {
    if (const definition* type = resolveTypeIn(project, path, ref->parts)) return type;
  }
  if (!term) return nullptr;
  const lexicalIndex& lexical = project.lexical(path);
  if (auto it = lexical.occurrences.find(termKey(*term));
      it != lexical.occurrences.end() && offset <= nameSpan(*term).end.offset)
    return &it->second;
  if (auto it = lexical.heads.find(termKey(*term));
      it != lexical.heads.end() && offset <= headSpan(*term).end.offset)
    return &it->second;
  if (term->kind != TermKind::Path) return nullptr;
  auto parts = term->parts();
  if (parts.size() == 2) {
    const Imports& imports = project.imports(path);
    auto alias = imports.find(parts[0]);
    if (alias == imports.end()) return nullptr;
    if (!project.exports(alias->second).contains(parts[1])) return nullptr;
    return project.definitionNamed(alias->second, parts[1]);
  }
  return project.definitionNamed(path, term->text);
}

definition resolve(Project& project, const std::string& path, int64_t offset) {
  const definition* d = resolveIn(project, path, offset);
  return d ? *d : definition{};
}

std::optional<Location> Definition(const Files& files, const std::string& path, int64_t offset) {
  Project project(files);
  definition d = resolve(project, path, offset);
  if (!d.found()) return std::nullopt;
  return Location{d.path, d.span};
}

}  // namespace tavrine::language
