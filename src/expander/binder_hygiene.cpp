#include "expander/binder_hygiene.h"

#include <algorithm>
#include <utility>

#include "phase0/syntax/binding_walk.h"

namespace tavrine::expander {

using namespace tavrine::phase0;

namespace {

using Binding = std::pair<std::string, ScopeID>;

// The rename table as a stack: the bindings visible at a point of the walk,
// most recent last. A scope the walk opens is a mark the table is cut back
// to on leaving, which is what working on a copy of the table would give,
// without the copies. Which names a form binds, and where they are seen,
// is the binding walk's to say.
class HygieneSink : public BindingSink<Form> {
 public:
  HygieneSink(const ParameterSet& params, SyntaxContext& context) : params_(params), context_(context) {}

  void reference(Term& t) override {
    if (t.kind != TermKind::Path) return;
    const PathParts parts = t.parts();
    if (!parts.empty())
      if (ScopeID id = lookup(parts.front())) t.details().binding = id;
  }

  // Fresh ids for the pattern's names, as the form is entered.
  void declare(Term& t, BinderKind kind) override {
    if (t.kind == TermKind::Vector) {
      for (Term& item : t.items) declare(item, kind);
      return;
    }
    if ((t.kind != TermKind::Path && t.kind != TermKind::Annotation) || t.text.empty() || isParameter(t.text)) return;
    const Scope scope = context_.NewScope("lexical", "", t.span);
    t.details().binding = scope.id;
  }

  // The ids the pattern's names were given, visible from here.
  void bind(Term& t, BinderKind kind) override {
    if (t.kind == TermKind::Vector) {
      for (Term& item : t.items) bind(item, kind);
      return;
    }
    if ((t.kind == TermKind::Path || t.kind == TermKind::Annotation) && t.binding() != 0 && !isParameter(t.text))
      table_.emplace_back(t.text, t.binding());
  }

  void open(ScopeKind, const Form*) override { marks_.push_back(table_.size()); }
  void close() override {
    table_.resize(marks_.back());
    marks_.pop_back();
  }

 private:
  bool isParameter(const std::string& name) const {
    return std::find(params_.begin(), params_.end(), name) != params_.end();
  }

  ScopeID lookup(const std::string& name) const {
    for (auto it = table_.rbegin(); it != table_.rend(); ++it)
      if (it->first == name) return it->second;
    return 0;
  }

  const ParameterSet& params_;
  SyntaxContext& context_;
  std::vector<Binding> table_;
  std::vector<size_t> marks_;
};

}  // namespace

void hygienicForms(std::vector<Form>& forms, const ParameterSet& params, SyntaxContext& context) {
  HygieneSink sink(params, context);
  walkBindingBlock(std::span<Form>(forms), sink);
}

void assignHandwrittenLexicalBindings(std::vector<Form>& forms, SyntaxContext& context) {
  static const ParameterSet none;
  HygieneSink sink(none, context);
  // The module's `macro` declarations are not code: the rest is one block.
  std::vector<Form*> code;
  code.reserve(forms.size());
  for (Form& form : forms)
    if (form.Head() != "macro") code.push_back(&form);
  walkBindingBlock(std::span<Form* const>(code), sink);
}

void assignHandwrittenLexicalBindings(const std::vector<Form*>& forms, SyntaxContext& context) {
  static const ParameterSet none;
  HygieneSink sink(none, context);
  walkBindingBlock(std::span<Form* const>(forms), sink);
}

}  // namespace tavrine::expander
