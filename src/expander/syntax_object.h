// Syntax objects: a form, a term or a sequence of forms together with its
// hygiene context (a scope set per phase), the source it stands for and the
// chain of macro expansions that made it.
//
// Everything here is a value. A scope set and a syntax object are never
// changed once built, so copies share their storage; every operation that
// "changes" one builds a new one. Nothing here reports a diagnostic.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::expander {

using namespace tavrine::phase0;

// Phase of a scope-set entry. Only the syntax phase is ever used.
using Phase = int64_t;
inline constexpr Phase kSyntaxPhase = 1;

// One hygiene scope. Kinds: "module", "use-site", "introduction", "lexical".
struct Scope {
  ScopeID id = 0;
  std::string kind;
  std::string module;  // empty for the lexical scopes of template binders
  Span span;           // what caused the scope

  ScopeID ID() const { return id; }
  const std::string& Module() const { return module; }
};

// The scope-id counter of one expansion run. Scopes and binding ids are
// drawn from the same counter, so no scope id equals a binding id.
struct SyntaxContext {
  ScopeID next = 1;
  // How many times a transformer of the run read where a syntax object
  // stands: an expansion that did may hold those positions as values, and is
  // kept for no other place of its text.
  uint64_t positionReads = 0;

  Scope NewScope(std::string kind, std::string module, Span span);
};

std::shared_ptr<SyntaxContext> NewSyntaxContext();

// Module path to that module's module scope, for one run.
using ModuleScopes = std::map<std::string, std::shared_ptr<const Scope>>;

struct phaseScopeSet {
  Phase phase = 0;
  std::vector<ScopeID> ids;  // strictly ascending
  bool operator==(const phaseScopeSet&) const = default;
};

// Scopes per phase, phases strictly ascending. Immutable: copies share the
// entry list, which nothing ever writes after it is built.
class ScopeSet {
 public:
  ScopeSet() = default;

  // The set plus `id` at `phase`.
  ScopeSet With(Phase phase, ScopeID id) const;
  ScopeSet With(Phase phase, const Scope& scope) const { return With(phase, scope.id); }
  // A fresh copy of the ids at `phase`; empty when the phase is absent.
  std::vector<ScopeID> IDs(Phase phase) const;
  // The ids at `phase` without copying; empty when absent.
  const std::vector<ScopeID>& idsAt(Phase phase) const;
  ScopeSet clone() const { return *this; }
  // The entry's position and whether it is there; when it is not, the
  // position at which an entry for the phase keeps the list ascending.
  std::pair<size_t, bool> phaseIndex(Phase phase) const;
  const std::vector<phaseScopeSet>& phases() const;
  bool empty() const { return !entries_ || entries_->empty(); }
  // The same stored set (not merely equal ids).
  bool identical(const ScopeSet& other) const { return entries_ == other.entries_; }

 private:
  friend ScopeSet NewScopeSet(Phase phase, std::initializer_list<const Scope*> scopes);
  explicit ScopeSet(std::shared_ptr<const std::vector<phaseScopeSet>> entries) : entries_(std::move(entries)) {}
  std::shared_ptr<const std::vector<phaseScopeSet>> entries_;  // null: the empty set
};

// The empty set with each scope added at `phase`, in order.
ScopeSet NewScopeSet(Phase phase, std::initializer_list<const Scope*> scopes);
// Whether the two sets hold the same ids, in the same order, at `phase`.
bool scopesAtPhaseEqual(const ScopeSet& a, const ScopeSet& b, Phase phase);

enum class SyntaxKind : uint8_t { None, Form, Term, Sequence };
// "form", "term", "sequence"; empty for the zero object.
std::string_view syntaxKindName(SyntaxKind kind);

struct syntaxOrigin {
  std::string macro;  // qualified macro name
  SyntaxSource definition;
  SyntaxSource invocation;
  std::shared_ptr<const syntaxOrigin> parent;  // the origin before this expansion
};
using OriginRef = std::shared_ptr<const syntaxOrigin>;

struct syntaxForm;
struct syntaxTerm;
class Syntax;
using SyntaxList = std::vector<Syntax>;

class Syntax {
 public:
  SyntaxKind kind = SyntaxKind::None;
  std::shared_ptr<const syntaxForm> form;      // kind Form
  std::shared_ptr<const syntaxTerm> term;      // kind Term
  std::shared_ptr<const SyntaxList> sequence;  // kind Sequence (may be null: empty)
  ScopeSet scopes;
  SyntaxSource source;
  OriginRef origin;

  SyntaxKind Kind() const { return kind; }
  const ScopeSet& Scopes() const { return scopes; }
  // The term payload's kind name; empty without a term payload.
  std::string_view TermKind() const;
  const std::string& Text() const;
  ScopeID BindingID() const;
  // The text of the first term of the form payload; empty otherwise.
  const std::string& Head() const;
  SyntaxList Terms() const;
  SyntaxList Children() const;
  SyntaxList Items() const;
  SyntaxList Sequence() const;
  // The elements of a sequence without copying the list.
  const SyntaxList& elements() const;
  // A term payload of kind "path", of any number of parts.
  bool Identifier() const;
};

struct syntaxStringPart {
  std::string text;
  std::optional<Syntax> expr;  // kind Form
  Span span;
};

struct syntaxForm {
  SyntaxList terms;     // kind Term
  SyntaxList children;  // kind Form
  Span span;
  bool malformed = false;

  syntaxForm() = default;
  syntaxForm(const syntaxForm&) = default;
  ~syntaxForm();  // never recurses without bound
};

struct syntaxTerm {
  phase0::TermKind kind = phase0::TermKind::Path;
  std::string text;
  // A path's parts when they are other than its text alone, as a Term keeps
  // them: most paths are one name and keep none. Read through pathParts().
  std::vector<std::string> parts;
  ScopeID binding = 0;
  std::vector<std::string> typeParameters;
  std::vector<Span> typeParameterSpans;
  SyntaxList items;            // kind Term
  std::optional<Syntax> expr;  // kind Form: a group's inner form
  std::vector<syntaxStringPart> stringParts;
  bool multiline = false;
  std::vector<std::string> typeName;
  Span span;

  syntaxTerm() = default;
  syntaxTerm(const syntaxTerm&) = default;
  ~syntaxTerm();  // never recurses without bound

  // The parts: the part list, or for a path without one its text alone.
  PathParts pathParts() const {
    if (parts.empty() && kind == phase0::TermKind::Path && !text.empty()) return PathParts(&text, 1);
    return PathParts(parts.data(), parts.size());
  }
};

// Forms and terms to syntax objects; every node gets its own (shared,
// immutable) copy of `scopes`, the module as source module and no origin.
Syntax syntaxFromForm(const std::string& module, const Form* form, const ScopeSet& scopes);
inline Syntax SyntaxFromForm(const std::string& module, const Form* form, const ScopeSet& scopes) {
  return syntaxFromForm(module, form, scopes);
}
Syntax syntaxFromTerm(const std::string& module, const ScopeSet& scopes, const Term& term);
// The sequence object of the forms; its span runs over all of them.
Syntax SyntaxFromForms(const std::string& module, const std::vector<Form>& forms, const ScopeSet& scopes);
Syntax SyntaxFromForms(const std::string& module, const std::vector<const Form*>& forms, const ScopeSet& scopes);

// A new sequence object over `elements`.
Syntax makeSequence(SyntaxList elements, const ScopeSet& scopes, SyntaxSource source);

// Back to forms: a form object gives one form, a sequence of form objects
// its forms; anything else fails (no partial list).
std::optional<std::vector<Form>> Forms(const Syntax& syntax);
// The same, each form converted by `convert` (a Syntax to a Form).
template <class Convert>
std::optional<std::vector<Form>> FormsBy(const Syntax& syntax, Convert convert) {
  std::vector<Form> out;
  if (syntax.kind == SyntaxKind::Form) {
    out.push_back(convert(syntax));
    return out;
  }
  if (syntax.kind != SyntaxKind::Sequence) return std::nullopt;
  for (const Syntax& element : syntax.elements())
    if (!element.form) return std::nullopt;
  out.reserve(syntax.elements().size());
  for (const Syntax& element : syntax.elements()) out.push_back(convert(element));
  return out;
}
Form toForm(const Syntax& syntax);
Term toTerm(const Syntax& syntax);
// A term payload's own fields as a Term: no items, inner form or string parts.
Term termFields(const syntaxTerm& payload);

// Whether two identifiers denote the same binding at `phase`.
bool SameBinding(Phase phase, const Syntax& a, const Syntax& b);

// A deep copy with `scopeFn` applied to every node's scope set and
// `originFn` to every node's origin (either may be empty: kept as it is).
using ScopeMap = std::function<ScopeSet(const ScopeSet&)>;
using OriginMap = std::function<OriginRef(const OriginRef&)>;
Syntax mapContext(const Syntax& syntax, const ScopeMap& scopeFn, const OriginMap& originFn);
Syntax WithScope(const Syntax& syntax, Phase phase, const Scope& scope);
Syntax WithScopes(const Syntax& syntax, const ScopeSet& scopes);
Syntax WithOrigin(const Syntax& syntax, const std::string& macro, const SyntaxSource& definition,
                  const SyntaxSource& invocation);

// How many forms and terms a syntax object stands for and how deep they
// nest, as its forms would (a sequence adds neither). A part shared by
// several places counts at each, as copying the object copies it there. The
// walk stops, without recursing, once more than `limit` nodes are counted.
struct syntaxMeasure {
  int64_t nodes = 0;
  int depth = 0;
};
syntaxMeasure measureSyntax(const Syntax& syntax, int64_t limit);

// From the first form's start to the last form's end; the zero span for none.
Span moduleFormsSpan(const std::vector<Form>& forms);
Span moduleFormsSpan(const std::vector<const Form*>& forms);

}  // namespace tavrine::expander
