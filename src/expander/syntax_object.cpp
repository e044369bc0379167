/*
 * Builds, reads, rebuilds and takes apart immutable syntax trees. Forms and terms come in through
 * syntaxFromForm and syntaxFromTerm, which call each other down the tree, and go back out through
 * toForm and toTerm, which drop scopes, source and origin. In between, mapContext copies a tree
 * with new scope sets or origins and leaves its input untouched. Scope sets keep their entries
 * sorted, so lookups are binary searches and equality is a plain list comparison. The payload
 * destructors cooperate through per-thread state that limits how deeply they nest.
 */
#include "expander/syntax_object.h"

#include <algorithm>

#include "support/stack_reserve.h"

namespace tavrine::expander {

using namespace tavrine::phase0;

namespace {

// Releasing a deep tree: past this many nested payloads, children are set
// aside and released by the outermost release, one at a time, so dropping
// a syntax object of any depth uses bounded stack.
constexpr int kNestedRelease = 64;
// Payload destructors running inside one another on this thread; 0 again once the outermost has
// ended.
thread_local int releaseDepth = 0;
// Set while the outermost destructor empties setAside, so that destructors ending during that loop
// do not start a loop of their own.
thread_local bool draining = false;
// Owns the children taken from deeply nested payloads until the drain destroys them.
thread_local std::vector<Syntax> setAside;

// Placed first in each payload destructor: it counts that destructor as running, and the one that
// brings the count back to 0 does the draining.
struct ReleaseLevel {
  ReleaseLevel() { ++releaseDepth; }
  ~ReleaseLevel() {
    // Values destroyed by the drain also bring the count back to 0. Without the draining test each
    // would open a second loop inside the first, and the nesting would again grow with the tree.
    if (--releaseDepth != 0 || draining) return;
    draining = true;
    while (!setAside.empty()) {
      // Moved out and popped before it is destroyed, because its destructor, run at the end of
      // this pass, can push more values onto setAside. The count is 0 here, so each value gets the
      // full 64 levels of direct nesting.
      Syntax next = std::move(setAside.back());
      setAside.pop_back();
    }
    draining = false;
  }
};

// The 65th nested payload is the first to hand its children over; clear() then destroys only
// moved-from objects. At lower depths clear() destroys the children directly, which recurses where
// a payload loses its last owner.
void release(SyntaxList& list) {
  if (releaseDepth > kNestedRelease)
    for (Syntax& s : list) setAside.push_back(std::move(s));
  list.clear();
}

// The reset is needed in both cases, since moving the value out leaves the optional engaged.
void release(std::optional<Syntax>& s) {
  if (s && releaseDepth > kNestedRelease) setAside.push_back(std::move(*s));
  s.reset();
}

// This and the two functions below give accessors something to return by reference when a payload
// or entry is absent; the static outlives the call.
const std::string& emptyText() {
  static const std::string none;
  return none;
}

const SyntaxList& emptyList() {
  static const SyntaxList none;
  return none;
}

const std::vector<ScopeID>& noIds() {
  static const std::vector<ScopeID> none;
  return none;
}

SyntaxSource sourceOf(const std::string& module, const Span& span) { return SyntaxSource{module, span}; }

}  // namespace

// The level is local to the body, so it still counts while both lists are cleared, and any drain
// starts only once they are empty. The members destroyed afterwards have nothing left to recurse
// into.
syntaxForm::~syntaxForm() {
  ReleaseLevel level;
  release(terms);
  release(children);
}

syntaxTerm::~syntaxTerm() {
  ReleaseLevel level;
  release(items);
  release(expr);
  // Each embedded form has to pass through release first; clearing the vector alone would destroy
  // it in place at whatever depth this is.
  for (syntaxStringPart& part : stringParts) release(part.expr);
  stringParts.clear();
}

// Hands out the current counter value, then advances it. Counting starts at 1, which leaves 0 free
// to mean "no binding" in BindingID.
Scope SyntaxContext::NewScope(std::string kind, std::string module, Span span) {
  Scope scope{next, std::move(kind), std::move(module), span};
  ++next;
  return scope;
}

std::shared_ptr<SyntaxContext> NewSyntaxContext() { return std::make_shared<SyntaxContext>(); }

const std::vector<phaseScopeSet>& ScopeSet::phases() const {
  static const std::vector<phaseScopeSet> none;
  return entries_ ? *entries_ : none;
}

// With entries for phases 1 and 3, asking for 3 gives {1, true} and asking for 2 gives {1, false},
// the slot where With would insert it.
std::pair<size_t, bool> ScopeSet::phaseIndex(Phase phase) const {
  const auto& list = phases();
  auto at = std::lower_bound(list.begin(), list.end(), phase,
                             [](const phaseScopeSet& e, Phase p) { return e.phase < p; });
  return {static_cast<size_t>(at - list.begin()), at != list.end() && at->phase == phase};
}

// The reference points into the shared entry list, so it holds only while some set still owns that
// list.
const std::vector<ScopeID>& ScopeSet::idsAt(Phase phase) const {
  auto [at, found] = phaseIndex(phase);
  return found ? phases()[at].ids : noIds();
}

std::vector<ScopeID> ScopeSet::IDs(Phase phase) const { return idsAt(phase); }

// Copies the whole entry list before changing it, since other sets may share the original. Adding
// an id that is already there still yields new storage: equal ids, but not identical().
ScopeSet ScopeSet::With(Phase phase, ScopeID id) const {
  auto copy = std::make_shared<std::vector<phaseScopeSet>>(phases());
  auto [at, found] = phaseIndex(phase);
  if (found) {
    std::vector<ScopeID>& ids = (*copy)[at].ids;
    auto pos = std::lower_bound(ids.begin(), ids.end(), id);
    // Inserting at the lower bound keeps the ids strictly ascending and free of duplicates: adding
    // 5 to {3, 7} gives {3, 5, 7}, adding 7 changes nothing.
    if (pos == ids.end() || *pos != id) ids.insert(pos, id);
  } else {
    copy->insert(copy->begin() + static_cast<std::ptrdiff_t>(at), phaseScopeSet{phase, {id}});
  }
  return ScopeSet(std::move(copy));
}

ScopeSet NewScopeSet(Phase phase, std::initializer_list<const Scope*> scopes) {
  // Built in one step rather than one With per scope: every invocation
  // makes two of these.
  phaseScopeSet entry{phase, {}};
  entry.ids.reserve(scopes.size());
  for (const Scope* scope : scopes) entry.ids.push_back(scope->id);
  // Restores the strictly ascending order that With searches by and that comparison relies on:
  // scopes with ids 7, 3, 7 end up as {3, 7}.
  std::sort(entry.ids.begin(), entry.ids.end());
  entry.ids.erase(std::unique(entry.ids.begin(), entry.ids.end()), entry.ids.end());
  // No entry is stored for an empty id list, because a set holding one would report empty() as
  // false.
  if (entry.ids.empty()) return ScopeSet{};
  return ScopeSet(std::make_shared<const std::vector<phaseScopeSet>>(std::vector<phaseScopeSet>{std::move(entry)}));
}

// A phase missing from both sets compares equal, as idsAt gives an empty list for each.
bool scopesAtPhaseEqual(const ScopeSet& a, const ScopeSet& b, Phase phase) {
  return a.idsAt(phase) == b.idsAt(phase);
}

std::string_view syntaxKindName(SyntaxKind kind) {
  switch (kind) {
    case SyntaxKind::Form: return "form";
    case SyntaxKind::Term: return "term";
    case SyntaxKind::Sequence: return "sequence";
    case SyntaxKind::None: break;
  }
  return {};
}

std::string_view Syntax::TermKind() const { return term ? termKindName(term->kind) : std::string_view(); }

const std::string& Syntax::Text() const { return term ? term->text : emptyText(); }

ScopeID Syntax::BindingID() const { return term ? term->binding : 0; }

// Each step can be absent: no form payload, a form without terms, or a first element without a
// term payload.
const std::string& Syntax::Head() const {
  if (!form || form->terms.empty() || !form->terms.front().term) return emptyText();
  return form->terms.front().term->text;
}

// These accessors return copies of the list, whose elements still share their payloads; use
// elements() or the payload itself to avoid the copy.
SyntaxList Syntax::Terms() const { return form ? form->terms : SyntaxList{}; }
SyntaxList Syntax::Children() const { return form ? form->children : SyntaxList{}; }
SyntaxList Syntax::Items() const { return term ? term->items : SyntaxList{}; }
SyntaxList Syntax::Sequence() const { return elements(); }

const SyntaxList& Syntax::elements() const {
  return kind == SyntaxKind::Sequence && sequence ? *sequence : emptyList();
}

bool Syntax::Identifier() const { return term && term->kind == phase0::TermKind::Path; }

// A null form gives the zero object, of kind None. Every node below receives the same scope set,
// which costs one shared pointer per node rather than a copy of the ids.
Syntax syntaxFromForm(const std::string& module, const Form* form, const ScopeSet& scopes) {
  if (!form) return Syntax{};
  return WithStackReserve([&] {
    auto payload = std::make_shared<syntaxForm>();
    payload->span = form->span;
    payload->malformed = form->malformed;
    payload->terms.reserve(form->terms.size());
    for (const Term& t : form->terms) payload->terms.push_back(syntaxFromTerm(module, scopes, t));
    payload->children.reserve(form->children.size());
    for (const Form& child : form->children) payload->children.push_back(syntaxFromForm(module, &child, scopes));
    Syntax s;
    s.kind = SyntaxKind::Form;
    s.form = std::move(payload);
    s.scopes = scopes;
    s.source = sourceOf(module, form->span);
    return s;
  });
}

Syntax syntaxFromTerm(const std::string& module, const ScopeSet& scopes, const Term& term) {
  return WithStackReserve([&] {
    auto payload = std::make_shared<syntaxTerm>();
    payload->kind = term.kind;
    payload->text = term.text;
    payload->parts.assign(term.partList().begin(), term.partList().end());
    payload->binding = term.binding();
    payload->multiline = term.multiline;
    payload->span = term.span;
    if (term.hasDetails()) {
      payload->typeParameters.assign(term.typeParameters().begin(), term.typeParameters().end());
      payload->typeParameterSpans.assign(term.typeParameterSpans().begin(), term.typeParameterSpans().end());
      payload->typeName.assign(term.typeName().begin(), term.typeName().end());
      payload->stringParts.reserve(term.stringParts().size());
      for (const StringPart& part : term.stringParts()) {
        syntaxStringPart p;
        p.text = part.text;
        p.span = part.span;
        // A part without an expression is plain text and keeps an empty optional, which is how
        // toTerm tells the two apart later.
        if (part.expr) p.expr = syntaxFromForm(module, part.expr.get(), scopes);
        payload->stringParts.push_back(std::move(p));
      }
    }
    payload->items.reserve(term.items.size());
    for (const Term& item : term.items) payload->items.push_back(syntaxFromTerm(module, scopes, item));
    if (term.expr) payload->expr = syntaxFromForm(module, term.expr.get(), scopes);
    Syntax s;
    s.kind = SyntaxKind::Term;
    s.term = std::move(payload);
    s.scopes = scopes;
    s.source = sourceOf(module, term.span);
    return s;
  });
}

Syntax makeSequence(SyntaxList elements, const ScopeSet& scopes, SyntaxSource source) {
  Syntax s;
  s.kind = SyntaxKind::Sequence;
  s.sequence = std::make_shared<const SyntaxList>(std::move(elements));
  s.scopes = scopes;
  s.source = std::move(source);
  return s;
}

// Walks with an explicit stack of node pointers, so depth costs heap and not call stack. A form
// holding two plain terms measures 3 nodes and depth 2; with limit 1 the walk ends at 2 nodes.
// After such an early end, depth covers only the nodes visited so far.
syntaxMeasure measureSyntax(const Syntax& syntax, int64_t limit) {
  syntaxMeasure m;
  std::vector<std::pair<const Syntax*, int>> pending{{&syntax, 0}};
  while (!pending.empty() && m.nodes <= limit) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (node->kind == SyntaxKind::Sequence) {
      // Elements take the sequence's own depth, so wrapping forms in a sequence changes neither
      // number.
      for (const Syntax& e : node->elements()) pending.push_back({&e, depth});
      continue;
    }
    if (!node->form && !node->term) continue;
    ++m.nodes;
    m.depth = std::max(m.depth, depth + 1);
    if (node->form) {
      for (const Syntax& t : node->form->terms) pending.push_back({&t, depth + 1});
      for (const Syntax& c : node->form->children) pending.push_back({&c, depth + 1});
    }
    if (node->term) {
      for (const Syntax& i : node->term->items) pending.push_back({&i, depth + 1});
      if (node->term->expr) pending.push_back({&*node->term->expr, depth + 1});
      for (const syntaxStringPart& part : node->term->stringParts)
        if (part.expr) pending.push_back({&*part.expr, depth + 1});
    }
  }
  return m;
}

// Takes the forms to be in source order, as only the first and last are looked at.
Span moduleFormsSpan(const std::vector<Form>& forms) {
  if (forms.empty()) return Span{};
  return Span{forms.front().span.start, forms.back().span.end};
}

// The first and last pointers must not be null: they are dereferenced here, although
// syntaxFromForm accepts null.
Span moduleFormsSpan(const std::vector<const Form*>& forms) {
  if (forms.empty()) return Span{};
  return Span{forms.front()->span.start, forms.back()->span.end};
}

Syntax SyntaxFromForms(const std::string& module, const std::vector<Form>& forms, const ScopeSet& scopes) {
  SyntaxList elements;
  elements.reserve(forms.size());
  for (const Form& f : forms) elements.push_back(syntaxFromForm(module, &f, scopes));
  return makeSequence(std::move(elements), scopes, sourceOf(module, moduleFormsSpan(forms)));
}

Syntax SyntaxFromForms(const std::string& module, const std::vector<const Form*>& forms, const ScopeSet& scopes) {
  SyntaxList elements;
  elements.reserve(forms.size());
  for (const Form* f : forms) elements.push_back(syntaxFromForm(module, f, scopes));
  return makeSequence(std::move(elements), scopes, sourceOf(module, moduleFormsSpan(forms)));
}

Term termFields(const syntaxTerm& p) {
  Term t;
  t.kind = p.kind;
  t.text = p.text;
  t.multiline = p.multiline;
  t.span = p.span;
  // A one-name path keeps no part list: its part is its text.
  const bool impliedPart = p.kind == phase0::TermKind::Path && p.parts.size() == 1 && p.parts[0] == p.text;
  // A path with parts {"a"} and text "a" stores no list, while one with parts {"a", "b"} stores
  // both.
  if (!impliedPart && !p.parts.empty()) {
    CompactList<std::string>& parts = t.details().partList;
    parts.reserve(p.parts.size());
    for (const std::string& part : p.parts) parts.push_back(part);
  }
  // The details are touched only when one of these fields has something to hold.
  if (p.binding != 0 || !p.typeParameters.empty() || !p.typeParameterSpans.empty() || !p.typeName.empty()) {
    TermDetails& d = t.details();
    d.binding = p.binding;
    for (const std::string& name : p.typeParameters) d.typeParameters.push_back(name);
    for (const Span& span : p.typeParameterSpans) d.typeParameterSpans.push_back(span);
    for (const std::string& part : p.typeName) d.typeName.push_back(part);
  }
  return t;
}

// Only the binding id survives of the hygiene data; identifiers told apart by scopes alone become
// equal terms.
Term toTerm(const Syntax& syntax) {
  if (!syntax.term) return Term{};
  return WithStackReserve([&] {
    const syntaxTerm& p = *syntax.term;
    Term t = termFields(p);
    if (!p.stringParts.empty()) {
      TermDetails& d = t.details();
      d.stringParts.reserve(p.stringParts.size());
      for (const syntaxStringPart& part : p.stringParts) {
        StringPart& sp = d.stringParts.emplace_back();
        sp.text = part.text;
        sp.span = part.span;
        if (part.expr) sp.expr = makeForm(toForm(*part.expr));
      }
    }
    t.items.reserve(p.items.size());
    for (const Syntax& item : p.items) t.items.push_back(toTerm(item));
    if (p.expr) t.expr = makeForm(toForm(*p.expr));
    return t;
  });
}

Form toForm(const Syntax& syntax) {
  Form f;
  if (!syntax.form) return f;
  return WithStackReserve([&] {
    const syntaxForm& p = *syntax.form;
    f.span = p.span;
    f.malformed = p.malformed;
    f.terms.reserve(p.terms.size());
    for (const Syntax& t : p.terms) f.terms.push_back(toTerm(t));
    f.children.reserve(p.children.size());
    for (const Syntax& c : p.children) f.children.push_back(toForm(c));
    // f is captured by reference, so returning it plainly would copy the whole form; the move
    // hands it over.
    return std::move(f);
  });
}

std::optional<std::vector<Form>> Forms(const Syntax& syntax) { return FormsBy(syntax, toForm); }

// Text must match in every case. Two unbound identifiers then need equal scope ids at the phase,
// two bound ones need the same binding id whatever their scopes, and a bound one never matches an
// unbound one.
bool SameBinding(Phase phase, const Syntax& a, const Syntax& b) {
  if (!a.Identifier() || !b.Identifier()) return false;
  if (a.Text() != b.Text()) return false;
  const ScopeID ia = a.BindingID(), ib = b.BindingID();
  if (ia == 0 && ib == 0) return scopesAtPhaseEqual(a.scopes, b.scopes, phase);
  if (ia == 0 || ib == 0) return false;
  return ia == ib;
}

// Rebuilds every payload, even where neither function is given, since the context sits on each
// nested node and the payloads are shared and const. Spans, sources and binding ids are carried
// over unchanged.
Syntax mapContext(const Syntax& node, const ScopeMap& scopeFn, const OriginMap& originFn) {
  return WithStackReserve([&] {
    Syntax copy;
    copy.kind = node.kind;
    copy.source = node.source;
    copy.scopes = scopeFn ? scopeFn(node.scopes) : node.scopes;
    copy.origin = originFn ? originFn(node.origin) : node.origin;
    if (node.form) {
      auto payload = std::make_shared<syntaxForm>();
      payload->span = node.form->span;
      payload->malformed = node.form->malformed;
      payload->terms.reserve(node.form->terms.size());
      for (const Syntax& t : node.form->terms) payload->terms.push_back(mapContext(t, scopeFn, originFn));
      payload->children.reserve(node.form->children.size());
      for (const Syntax& c : node.form->children) payload->children.push_back(mapContext(c, scopeFn, originFn));
      copy.form = std::move(payload);
    }
    if (node.term) {
      const syntaxTerm& p = *node.term;
      auto payload = std::make_shared<syntaxTerm>();
      payload->kind = p.kind;
      payload->text = p.text;
      payload->binding = p.binding;
      payload->multiline = p.multiline;
      payload->span = p.span;
      payload->parts = p.parts;
      payload->typeParameters = p.typeParameters;
      payload->typeParameterSpans = p.typeParameterSpans;
      payload->typeName = p.typeName;
      payload->items.reserve(p.items.size());
      for (const Syntax& item : p.items) payload->items.push_back(mapContext(item, scopeFn, originFn));
      if (p.expr) payload->expr = mapContext(*p.expr, scopeFn, originFn);
      payload->stringParts.reserve(p.stringParts.size());
      for (const syntaxStringPart& part : p.stringParts) {
        syntaxStringPart sp{part.text, std::nullopt, part.span};
        if (part.expr) sp.expr = mapContext(*part.expr, scopeFn, originFn);
        payload->stringParts.push_back(std::move(sp));
      }
      copy.term = std::move(payload);
    }
    // A null sequence pointer reads as empty through elements() and comes out as a non-null empty
    // list.
    if (node.kind == SyntaxKind::Sequence) {
      SyntaxList elements;
      elements.reserve(node.elements().size());
      for (const Syntax& e : node.elements()) elements.push_back(mapContext(e, scopeFn, originFn));
      copy.sequence = std::make_shared<const SyntaxList>(std::move(elements));
    }
    return copy;
  });
}

// With runs once per node, so nodes that shared one stored set before hold separate, equal sets
// afterwards.
Syntax WithScope(const Syntax& syntax, Phase phase, const Scope& scope) {
  return mapContext(
      syntax, [&](const ScopeSet& s) { return s.With(phase, scope); }, {});
}

// Replaces what each node had, including scopes added earlier; all nodes share the storage of the
// given set.
Syntax WithScopes(const Syntax& syntax, const ScopeSet& scopes) {
  return mapContext(
      syntax, [&](const ScopeSet&) { return scopes.clone(); }, {});
}

Syntax WithOrigin(const Syntax& syntax, const std::string& macro, const SyntaxSource& definition,
                  const SyntaxSource& invocation) {
  // Each node gets its own link whose parent is that node's previous origin, because nodes of one
  // tree can come from different expansions and their histories must stay apart.
  return mapContext(syntax, {}, [&](const OriginRef& previous) -> OriginRef {
    return std::make_shared<const syntaxOrigin>(syntaxOrigin{macro, definition, invocation, previous});
  });
}

}  // namespace tavrine::expander
