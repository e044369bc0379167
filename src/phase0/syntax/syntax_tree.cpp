#include "phase0/syntax/syntax_tree.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "phase0/syntax/node_arena.h"
#include "phase0/syntax/syntax_clone.h"
#include "phase0/syntax/syntax_image.h"

namespace tavrine::phase0 {
namespace {

// Nested nodes are moved onto explicit work lists and torn down one level at
// a time, so destroying a tree of any depth uses constant stack.
struct PendingNodes {
  std::vector<FormBox> boxes;
  std::vector<CompactList<Form>> formLists;
  std::vector<CompactList<Term>> termLists;
  std::vector<CompactList<StringPart>> partLists;
};

bool termHasNested(const Term& t) { return t.expr || !t.items.empty() || !t.stringParts().empty(); }

bool formHasNested(const Form& f) {
  if (!f.children.empty()) return true;
  for (const Term& t : f.terms)
    if (termHasNested(t)) return true;
  return false;
}

void detachTerm(Term& t, PendingNodes& p) {
  if (t.expr) p.boxes.push_back(std::move(t.expr));
  if (!t.items.empty()) p.termLists.push_back(std::move(t.items));
  if (!t.stringParts().empty()) p.partLists.push_back(std::move(t.details().stringParts));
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
      CompactList<Form> list = std::move(p.formLists.back());
      p.formLists.pop_back();
      for (Form& f : list) detachForm(f, p);
    } else if (!p.boxes.empty()) {
      FormBox box = std::move(p.boxes.back());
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

// A boxed node is preceded by a word that says where its block came from.
// One word, not a sixteen-byte slot: the nodes need no more than word
// alignment, and the arena rounds blocks to sixteen bytes, so a box of a
// form or of a term's details fits a block one size smaller.
constexpr size_t kBoxPrefix = 8;

template <typename T>
T* allocateBox(size_t trailing = 0) {
  const size_t bytes = kBoxPrefix + sizeof(T) + trailing;
  static_assert(alignof(T) <= kBoxPrefix);
  void* block = nullptr;
  if (NodeArena* arena = NodeArena::current()) block = arena->allocate(bytes);
  const bool inArena = block != nullptr;
  if (!inArena) block = ::operator new(bytes);
  *static_cast<bool*>(block) = inArena;
  return reinterpret_cast<T*>(static_cast<char*>(block) + kBoxPrefix);
}

void freeBox(void* node) {
  void* block = static_cast<char*>(node) - kBoxPrefix;
  if (*static_cast<bool*>(block))
    NodeArena::release(block);
  else
    ::operator delete(block);
}

// What a term without details reads.
const TermDetails& noDetails() {
  static const TermDetails none;
  return none;
}

}  // namespace

void FormDeleter::operator()(Form* form) const {
  ReleaseBatch batch;
  form->~Form();
  freeBox(form);
}

FormBox makeForm() { return makeForm(Form()); }

FormBox makeForm(Form&& form) {
  Form* box = allocateBox<Form>();
  new (box) Form(std::move(form));
  return FormBox(box);
}

TermDetails::TermDetails() = default;
TermDetails::~TermDetails() = default;

void TermDetailsDeleter::operator()(TermDetails* details) const {
  details->~TermDetails();
  freeBox(details);
}

void FormAsideDeleter::operator()(FormAside* aside) const {
  aside->~FormAside();
  freeBox(aside);
}

FormAside& Form::aside() {
  if (!aside_) aside_.reset(new (allocateBox<FormAside>()) FormAside());
  return *aside_;
}

bool Form::hold(size_t keptTerms) {
  // A held form is written from all it holds, never from what is shown.
  showHeldTerms();
  showHeldChildren();
  keptTerms = std::min(keptTerms, terms.size());
  // One buffer per thread, grown to the largest form and reused.
  thread_local std::string image;
  image.clear();
  const std::span<const Term> heldTerms(terms.data() + keptTerms, terms.size() - keptTerms);
  if (!WriteHeldTerms(heldTerms, image)) return false;
  const size_t childrenAt = image.size();
  if (!WriteHeldForms(children, image) || image.size() > UINT32_MAX) return false;

  FormAside* fresh = new (allocateBox<FormAside>(image.size())) FormAside();
  fresh->elseSpan = elseSpan();
  fresh->keptTerms = static_cast<uint32_t>(keptTerms);
  fresh->heldTerms = static_cast<uint32_t>(heldTerms.size());
  fresh->heldChildren = static_cast<uint32_t>(children.size());
  fresh->childrenAt = static_cast<uint32_t>(childrenAt);
  fresh->heldBytes = static_cast<uint32_t>(image.size());
  std::memcpy(fresh + 1, image.data(), image.size());
  // Copied, not moved: a moved term would keep its lists in the blocks it
  // was read into, and hold the chunks they lie in for as long as it lives.
  CompactList<Term> kept;
  kept.reserve(keptTerms);
  for (size_t i = 0; i < keptTerms; ++i) kept.push_back(cloneTerm(terms[i]));
  terms = std::move(kept);
  children.reset();
  aside_.reset(fresh);
  return true;
}

// The image was written by hold in this process and has not changed since:
// a failing read means the memory was overwritten, and going on would
// compile something other than the program.
void Form::showHeldTerms() {
  if (heldTermsShown()) return;
  CompactList<Term> all;
  all.reserve(terms.size() + aside_->heldTerms);
  for (const Term& kept : terms) all.push_back(cloneTerm(kept));
  if (!ReadHeldTerms(aside_->heldImage().substr(0, aside_->childrenAt), all)) std::abort();
  aside_->keptWhileShown = std::move(terms);
  terms = std::move(all);
  aside_->termsShown = true;
}

void Form::showHeldChildren() {
  if (heldChildrenShown()) return;
  if (!ReadHeldForms(aside_->heldImage().substr(aside_->childrenAt), children)) std::abort();
}

void Form::hideHeldTerms() {
  if (!held() || !aside_->termsShown) return;
  terms = std::move(aside_->keptWhileShown);
  aside_->termsShown = false;
}

void Form::hideHeldChildren() {
  if (holdsChildren()) children.reset();
}

void Form::releaseHeld() {
  if (!held()) return;
  showHeldTerms();
  showHeldChildren();
  aside_->keptWhileShown.reset();
  aside_->termsShown = false;
  aside_->heldBytes = 0;
}

TermDetails& Term::details() {
  if (!details_) details_.reset(new (allocateBox<TermDetails>()) TermDetails());
  return *details_;
}

const TermDetails& Term::shownDetails() const { return details_ ? *details_ : noDetails(); }

std::string_view termKindName(TermKind kind) { return kKindNames[static_cast<size_t>(kind)]; }

Term::Term() = default;
Term::Term(Term&&) noexcept = default;
Term& Term::operator=(Term&&) noexcept = default;
Term::~Term() {
  if (!termHasNested(*this)) return;
  if (teardownDepth < kRecursiveTeardownDepth) {
    TeardownLevel level;
    items.reset();
    expr.reset();
    details_.reset();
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
// A form's lists, its terms' included, are released inside one batch, so a
// tree's teardown applies its releases a chunk at a time.
Form::~Form() {
  ReleaseBatch batch;
  if (teardownDepth >= kRecursiveTeardownDepth && formHasNested(*this)) {
    PendingNodes p;
    detachForm(*this, p);
    drain(p);
  }
  TeardownLevel level;
  terms.reset();
  children.reset();
  aside_.reset();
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
  return binding() != 0 ? hygienicBindingName(binding()) : text;
}

std::string Term::BindingRootName() const {
  if (binding() != 0) return hygienicBindingName(binding());
  const PathParts names = parts();
  return names.empty() ? text : names.front();
}

std::vector<std::string> bindingParts(const Term& term) {
  const PathParts names = term.parts();
  std::vector<std::string> out(names.begin(), names.end());
  if (term.binding() == 0 || out.empty()) return out;
  out.front() = hygienicBindingName(term.binding());
  return out;
}

std::string Diagnostic::Error() const {
  return fmt::format("{} at {}:{}: {}", code, primary.start.line, primary.start.column, message);
}

}  // namespace tavrine::phase0
