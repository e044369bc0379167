// The local half of the name model and the small source functions under
// every position-based feature: the term under an offset, walks over every
// term and form, positions of offsets, and the lexical index of one module.
#include <algorithm>
#include <charconv>
#include <climits>
#include <deque>
#include <span>
#include <unordered_map>

#include "language/name_model.h"
#include "phase0/syntax/binding_walk.h"
#include "phase0/syntax/reader.h"
#include "support/unicode.h"

namespace tavrine::language {

namespace {

bool holds(const Span& span, int64_t offset) { return span.start.offset <= offset && offset <= span.end.offset; }

const Term* termIn(const Term& term, int64_t offset);

const Term* termInForm(const Form& form, int64_t offset) {
  if (!holds(form.span, offset)) return nullptr;
  for (const Term& t : form.terms)
    if (const Term* found = termIn(t, offset)) return found;
  for (const Form& child : form.children)
    if (const Term* found = termInForm(child, offset)) return found;
  return nullptr;
}

const Term* termIn(const Term& term, int64_t offset) {
  if (!holds(term.span, offset)) return nullptr;
  for (const Term& item : term.items)
    if (const Term* found = termIn(item, offset)) return found;
  if (term.expr)
    if (const Term* found = termInForm(*term.expr, offset)) return found;
  for (const auto& part : term.stringParts())
    if (part.expr)
      if (const Term* found = termInForm(*part.expr, offset)) return found;
  return &term;
}

void walkTermsOfForm(const Form& form, const std::function<void(const Term&)>& visit);

void walkTerm(const Term& term, const std::function<void(const Term&)>& visit) {
  visit(term);
  for (const Term& item : term.items) walkTerm(item, visit);
  if (term.expr) walkTermsOfForm(*term.expr, visit);
  for (const auto& part : term.stringParts())
    if (part.expr) walkTermsOfForm(*part.expr, visit);
}

void walkTermsOfForm(const Form& form, const std::function<void(const Term&)>& visit) {
  for (const Term& t : form.terms) walkTerm(t, visit);
  for (const Form& child : form.children) walkTermsOfForm(child, visit);
}

// The same walk as walkTerm, with the visitor called directly: the name
// index visits every term of a file.
template <class Visit>
void eachTermOfForm(const Form& form, Visit& visit);

template <class Visit>
void eachTerm(const Term& term, Visit& visit) {
  visit(term);
  for (const Term& item : term.items) eachTerm(item, visit);
  if (term.expr) eachTermOfForm(*term.expr, visit);
  // String parts live with the details, which most terms have none of.
  if (term.hasDetails())
    for (const auto& part : term.stringParts())
      if (part.expr) eachTermOfForm(*part.expr, visit);
}

template <class Visit>
void eachTermOfForm(const Form& form, Visit& visit) {
  for (const Term& t : form.terms) eachTerm(t, visit);
  for (const Form& child : form.children) eachTermOfForm(child, visit);
}

void walkFormsOfTerm(const Term& term, const std::function<void(const Form&)>& visit) {
  for (const Term& item : term.items) walkFormsOfTerm(item, visit);
  if (term.expr) walkForm(*term.expr, visit);
  for (const auto& part : term.stringParts())
    if (part.expr) walkForm(*part.expr, visit);
}

// Scopes as one stack with marks: entering a copy of a scope remembers the
// stack's height, leaving it cuts the stack back, so a binding made inside
// never leaks out and an inner binding shadows an outer one of its name.
// Names are views of the terms' texts, which outlive the walk.
class ScopeStack {
 public:
  size_t mark() const { return entries_.size(); }
  void cut(size_t height) {
    while (entries_.size() > height) {
      entries_.back().second->pop_back();
      entries_.pop_back();
    }
  }
  void bind(std::string_view name, const definition* d) {
    std::vector<const definition*>& list = byName_[name];
    list.push_back(d);
    entries_.emplace_back(name, &list);
  }
  const definition* find(std::string_view name) const {
    auto it = byName_.find(name);
    if (it == byName_.end() || it->second.empty()) return nullptr;
    return it->second.back();
  }

 private:
  // Each binding's name and its name's list (node-based, so it stays put).
  std::vector<std::pair<std::string_view, std::vector<const definition*>*>> entries_;
  std::unordered_map<std::string_view, std::vector<const definition*>> byName_;
};

const char* binderKindName(phase0::BinderKind kind) {
  switch (kind) {
    case phase0::BinderKind::Local: return "local binding";
    case phase0::BinderKind::Parameter: return "parameter";
    case phase0::BinderKind::Loop: return "loop binding";
    case phase0::BinderKind::Pattern: return "pattern binding";
  }
  return "local binding";
}

// The lexical index of one module, built as the binding walk says what
// each form binds and where its names are seen. A function's scopes carry
// its key, every other scope its enclosing one's. Each binding's definition
// is made once; occurrences and references point at it.
class LexicalBuilder : public phase0::BindingSink<const Form> {
 public:
  LexicalBuilder(const std::string& path, lexicalIndex& index, bool qualifiersOnly)
      : path_(path), index_(index), qualifiersOnly_(qualifiersOnly) {
    keys_.push_back(&functionKeys_.emplace_back(path + "::module"));
  }

  void reference(const Term& t) override {
    if (t.kind != TermKind::Path) return;
    // A path without details is its text alone (see Term::parts).
    if (!t.hasDetails()) {
      if (!t.text.empty())
        if (const definition* d = scope_.find(t.text)) record(t, false, d);
      return;
    }
    auto parts = t.parts();
    if (parts.size() == 1) {
      if (const definition* d = scope_.find(t.text)) record(t, false, d);
    } else if (parts.size() > 1) {
      if (const definition* d = scope_.find(parts[0])) {
        if (parts.size() == 2) index_.qualifiers[t.span.start.offset] = *d;
        // `p.x` names the local `p` as much as a bare `p` does: renaming
        // one without the other would break the program.
        if (!qualifiersOnly_) {
          index_.heads.add(termKey(t), d);
          index_.written.push_back(lexicalReference{d, headSpan(t), false});
        }
      }
    }
  }

  void bind(const Term& t, phase0::BinderKind kind) override {
    if (t.kind == TermKind::Path || t.kind == TermKind::Annotation) {
      Span span = nameSpan(t);
      definition& d = index_.bound.emplace_back();
      d.name = t.text;
      d.path = path_;
      d.span = span;
      d.kind = binderKindName(kind);
      char digits[16];
      auto end = std::to_chars(digits, digits + sizeof digits, span.start.offset).ptr;
      d.key.reserve(path_.size() + 8 + static_cast<size_t>(end - digits));
      d.key.append(path_).append("::local@").append(digits, end);
      d.owner = *keys_.back();
      scope_.bind(t.text, &d);
      record(t, true, &d);
      return;
    }
    for (const Term& item : t.items) bind(item, kind);
  }

  void open(phase0::ScopeKind kind, const Form* owner) override {
    marks_.push_back(scope_.mark());
    keys_.push_back(kind == phase0::ScopeKind::Function && owner ? &functionKeys_.emplace_back(functionKey(*owner))
                                                                 : keys_.back());
  }
  void close() override {
    scope_.cut(marks_.back());
    marks_.pop_back();
    keys_.pop_back();
  }

 private:
  void record(const Term& t, bool declaration, const definition* d) {
    if (qualifiersOnly_) return;
    index_.occurrences.add(termKey(t), d);
    index_.written.push_back(lexicalReference{d, nameSpan(t), declaration});
  }

  std::string functionKey(const Form& form) const {
    return path_ + "::function@" + std::to_string(form.span.start.offset);
  }

  const std::string& path_;
  lexicalIndex& index_;
  bool qualifiersOnly_;
  ScopeStack scope_;
  std::vector<size_t> marks_;
  std::deque<std::string> functionKeys_;  // the keys of the functions seen, where keys_ points
  std::vector<const std::string*> keys_;
};

}  // namespace

std::string sourceLineAt(std::string_view text, int64_t offset) {
  size_t at = static_cast<size_t>(std::clamp<int64_t>(offset, 0, static_cast<int64_t>(text.size())));
  size_t start = 0;
  if (at > 0)
    if (size_t nl = text.rfind('\n', at - 1); nl != std::string_view::npos) start = nl + 1;
  size_t end = text.find('\n', at);
  if (end == std::string_view::npos) end = text.size();
  return std::string(unicode::trimSpace(text.substr(start, end - start)));
}

Position foldingPositionAt(std::string_view text, int64_t offset) { return phase0::positionAt(text, offset); }

Span offsetSpan(std::string_view text, int64_t start, int64_t end) { return phase0::offsetSpan(text, start, end); }

const Term* termAt(const Module* module, int64_t offset) {
  if (!module) return nullptr;
  // Top-level forms follow one another through the text, so the forms that
  // end before the offset can be skipped by bisection.
  const auto& forms = module->forms;
  auto first = std::lower_bound(forms.begin(), forms.end(), offset,
                                [](const Form& f, int64_t at) { return f.span.end.offset < at; });
  for (auto it = first; it != forms.end() && it->span.start.offset <= offset; ++it)
    if (const Term* found = termInForm(*it, offset)) return found;
  return nullptr;
}

void walkTerms(const Module* module, const std::function<void(const Term&)>& visit, const Cancellation* cancel) {
  if (!module) return;
  for (const Form& form : module->forms) {
    if (cancel && cancel->stopped()) return;
    walkTermsOfForm(form, visit);
  }
}

void walkForm(const Form& form, const std::function<void(const Form&)>& visit) {
  visit(form);
  for (const Term& t : form.terms) walkFormsOfTerm(t, visit);
  for (const Form& child : form.children) walkForm(child, visit);
}

void walkForms(const Module* module, const std::function<void(const Form&)>& visit) {
  if (!module) return;
  for (const Form& form : module->forms) walkForm(form, visit);
}

SpanKey termKey(const Term& term) { return spanKey(term.span); }

lexicalIndex buildLexicalIndex(const std::string& path, const Module* module) {
  lexicalIndex index;
  if (!module) return index;
  LexicalBuilder builder(path, index, false);
  phase0::walkBindingBlock(std::span<const Form>(module->forms), builder);
  index.occurrences.finish();
  index.heads.finish();
  // A binding's key is the path and its start offset: the offset alone
  // tells the keys of one module apart.
  index.definitions.reserve(index.bound.size());
  for (const definition& d : index.bound) index.definitions.push_back(&d);
  auto before = [](const definition* a, const definition* b) { return a->span.start.offset < b->span.start.offset; };
  if (!std::is_sorted(index.definitions.begin(), index.definitions.end(), before))
    std::stable_sort(index.definitions.begin(), index.definitions.end(), before);
  size_t kept = 0;
  for (size_t i = 0; i < index.definitions.size(); ++i) {
    if (i + 1 < index.definitions.size() && !before(index.definitions[i], index.definitions[i + 1])) continue;
    index.definitions[kept++] = index.definitions[i];
  }
  index.definitions.resize(kept);
  return index;
}

namespace {

// Sorts entries that are nearly in order, keeping equal keys in the order
// they came: each entry moves back past the few before it that it
// precedes, and past a budget of such moves the rest is left to a merge
// sort, so no order of input costs more than one.
template <class Entries, class Before>
void sortNearlySorted(Entries& entries, Before before) {
  size_t budget = 4 * entries.size() + 64;
  for (size_t i = 1; i < entries.size(); ++i) {
    if (!before(entries[i], entries[i - 1])) continue;
    auto moving = entries[i];
    size_t j = i;
    for (; j > 0 && before(moving, entries[j - 1]) && budget > 0; --j, --budget) entries[j] = entries[j - 1];
    entries[j] = moving;
    if (budget == 0) {
      std::stable_sort(entries.begin(), entries.end(), before);
      return;
    }
  }
}

}  // namespace

void OccurrenceMap::finish() {
  // The walk goes through the source nearly in order, so the entries are
  // mostly sorted already; the sort keeps the adds of one key in order,
  // and the last of them is the one kept.
  sortNearlySorted(entries_, [](const Entry& a, const Entry& b) { return a.first < b.first; });
  size_t kept = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (i + 1 < entries_.size() && entries_[i + 1].first == entries_[i].first) continue;
    entries_[kept++] = entries_[i];
  }
  entries_.resize(kept);
}

OccurrenceMap::const_iterator OccurrenceMap::find(const SpanKey& key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& entry, const SpanKey& k) { return entry.first < k; });
  if (it == entries_.end() || !(it->first == key)) return end();
  return const_iterator(entries_.data() + (it - entries_.begin()));
}

const definition* OccurrenceMap::at(const SpanKey& key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& entry, const SpanKey& k) { return entry.first < k; });
  return it != entries_.end() && it->first == key ? it->second : nullptr;
}

std::vector<reference> lexicalIndex::referencesTo(const std::string& key) const {
  std::vector<reference> out;
  for (const lexicalReference& r : written)
    if (r.target->key == key) out.push_back(reference{Location{r.target->path, r.span}, r.declaration});
  return out;
}

std::map<int64_t, definition> buildLexicalQualifiers(const std::string& path, const Module* module) {
  lexicalIndex index;
  if (!module) return {};
  LexicalBuilder builder(path, index, true);
  phase0::walkBindingBlock(std::span<const Form>(module->forms), builder);
  return std::move(index.qualifiers);
}

nameIndex buildNameIndex(std::string_view source, const Module* module) {
  nameIndex index;
  if (!module) return index;
  auto visit = [&](const Term& term) {
    if (term.kind == TermKind::Path) {
      // A path without details is its text alone (see Term::parts).
      if (!term.hasDetails()) {
        if (!term.text.empty()) index.paths[term.text].push_back(&term);
        return;
      }
      auto parts = term.parts();
      if (!parts.empty()) index.paths[parts.back()].push_back(&term);
    } else if (term.kind == TermKind::Annotation || term.kind == TermKind::ReturnAnnotation) {
      if (auto ref = typeReferenceForTerm(source, term)) index.typed.emplace_back(&term, std::move(*ref));
    }
  };
  for (const Form& form : module->forms) eachTermOfForm(form, visit);
  index.typedByStart.resize(index.typed.size());
  for (size_t i = 0; i < index.typed.size(); ++i) index.typedByStart[i] = i;
  std::stable_sort(index.typedByStart.begin(), index.typedByStart.end(), [&](size_t a, size_t b) {
    return index.typed[a].second.span.start.offset < index.typed[b].second.span.start.offset;
  });
  int64_t maxEnd = INT64_MIN;
  for (size_t i : index.typedByStart) {
    maxEnd = std::max<int64_t>(maxEnd, index.typed[i].second.span.end.offset);
    index.typedMaxEnd.push_back(maxEnd);
  }
  return index;
}

DeclaredSpans declaredNameSpans(const Module* module) {
  DeclaredSpans out;
  if (!module) return out;
  for (const Form& form : module->forms)
    if (auto decl = declaration(form)) out.emplace(decl->span.start.offset, decl->span.end.offset);
  return out;
}

std::string symbolKey(const std::string& path, const DeclaredSpans& declared, const Imports& imports,
                      const lexicalIndex& index, const Term& term) {
  auto parts = term.parts();
  if (parts.size() == 2) {
    auto it = imports.find(parts[0]);
    if (it == imports.end() || it->second.empty()) return "";
    return it->second + "::" + parts[1];
  }
  if (parts.size() != 1) return "";
  // A declared name is the declaration itself, whatever the lexical index says.
  if (declared.contains({term.span.start.offset, term.span.end.offset})) return path + "::" + term.text;
  if (index.occurrences.contains(termKey(term))) return "";
  return path + "::" + term.text;
}

}  // namespace tavrine::language
