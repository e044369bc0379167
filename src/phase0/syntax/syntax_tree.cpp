#include "phase0/syntax/syntax_tree.h"

#include <fmt/format.h>

namespace tavrine::phase0 {
namespace {

// Nested nodes are moved onto explicit work lists and torn down one level at
// a time, so destroying a tree of any depth uses constant stack.
struct PendingNodes {
  std::vector<std::unique_ptr<Form>> boxes;
  std::vector<std::vector<Form>> formLists;
  std::vector<CompactList<Term>> termLists;
  std::vector<CompactList<StringPart>> partLists;
};

bool termHasNested(const Term& t) { return t.expr || !t.items.empty() || !t.stringParts.empty(); }

bool formHasNested(const Form& f) {
  if (!f.children.empty()) return true;
  for (const Term& t : f.terms)
    if (termHasNested(t)) return true;
  return false;
}

void detachTerm(Term& t, PendingNodes& p) {
  if (t.expr) p.boxes.push_back(std::move(t.expr));
  if (!t.items.empty()) p.termLists.push_back(std::move(t.items));
  if (!t.stringParts.empty()) p.partLists.push_back(std::move(t.stringParts));
}

void detachForm(Form& f, PendingNodes& p) {
  for (Term& t : f.terms)
    if (termHasNested(t)) detachTerm(t, p);
  if (!f.children.empty()) p.formLists.push_back(std::move(f.children));
}

void drain(PendingNodes& p) {
  for (;;) {
    if (!p.termLists.empty()) {
      CompactList<Term> list = std::move(p.termLists.back());
      p.termLists.pop_back();
      for (Term& t : list) detachTerm(t, p);
    } else if (!p.formLists.empty()) {
      std::vector<Form> list = std::move(p.formLists.back());
      p.formLists.pop_back();
      for (Form& f : list) detachForm(f, p);
    } else if (!p.boxes.empty()) {
      std::unique_ptr<Form> box = std::move(p.boxes.back());
      p.boxes.pop_back();
      detachForm(*box, p);
    } else if (!p.partLists.empty()) {
      CompactList<StringPart> list = std::move(p.partLists.back());
      p.partLists.pop_back();
      for (StringPart& part : list)
        if (part.expr) p.boxes.push_back(std::move(part.expr));
    } else {
      return;
    }
  }
}

// Shallow trees are torn down by plain recursion, which allocates nothing;
// past this depth the work lists take over.
constexpr int kRecursiveTeardownDepth = 64;
thread_local int teardownDepth = 0;

struct TeardownLevel {
  TeardownLevel() { ++teardownDepth; }
  ~TeardownLevel() { --teardownDepth; }
};

constexpr std::string_view kKindNames[] = {
    "path", "keyword", "integer", "float", "string", "group",
    "vector", "nil", "bool", "annotation", "return-annotation",
};

}  // namespace

std::string_view termKindName(TermKind kind) { return kKindNames[static_cast<size_t>(kind)]; }

Term::Term() = default;
Term::Term(Term&&) noexcept = default;
Term& Term::operator=(Term&&) noexcept = default;
Term::~Term() {
  if (!termHasNested(*this)) return;
  if (teardownDepth < kRecursiveTeardownDepth) {
    TeardownLevel level;
    items.clear();
    expr.reset();
    stringParts.clear();
    return;
  }
  PendingNodes p;
  detachTerm(*this, p);
  drain(p);
}

StringPart::StringPart() = default;
StringPart::StringPart(StringPart&&) noexcept = default;
StringPart& StringPart::operator=(StringPart&&) noexcept = default;
StringPart::~StringPart() {
  if (!expr) return;
  if (teardownDepth < kRecursiveTeardownDepth) {
    TeardownLevel level;
    expr.reset();
    return;
  }
  PendingNodes p;
  p.boxes.push_back(std::move(expr));
  drain(p);
}

Form::Form() = default;
Form::Form(Form&&) noexcept = default;
Form& Form::operator=(Form&&) noexcept = default;
Form::~Form() {
  if (!formHasNested(*this)) return;
  if (teardownDepth < kRecursiveTeardownDepth) {
    TeardownLevel level;
    terms.clear();
    children.clear();
    return;
  }
  PendingNodes p;
  detachForm(*this, p);
  drain(p);
}

std::string_view Form::Head() const {
  if (terms.empty() || terms.front().kind != TermKind::Path) return {};
  return terms.front().text;
}

std::string hygienicBindingName(ScopeID id) {
  std::string name(1, '\0');
  name += "binding:";
  name += std::to_string(id);
  return name;
}

std::string Term::BindingName() const {
  return binding != 0 ? hygienicBindingName(binding) : text;
}

std::string Term::BindingRootName() const {
  if (binding != 0) return hygienicBindingName(binding);
  if (!parts.empty()) return parts.front();
  return text;
}

std::vector<std::string> bindingParts(const Term& term) {
  std::vector<std::string> out(term.parts.begin(), term.parts.end());
  if (term.binding == 0 || out.empty()) return out;
  out.front() = hygienicBindingName(term.binding);
  return out;
}

std::string Diagnostic::Error() const {
  return fmt::format("{} at {}:{}: {}", code, primary.start.line, primary.start.column, message);
}

}  // namespace tavrine::phase0
