/*
 * Gives every binder it recognises in a syntax object a fresh lexical scope and adds that scope to
 * the references the binder captures. hygienicProceduralSyntax starts a HygieneWalk, whose form()
 * picks a handler by the binding shape of each form. pattern() makes the scopes, and linkedTerm()
 * looks references up in list_, the stack of binders now in reach. The order inside a handler is
 * what decides scoping: whatever is walked before the binders are pushed cannot see them. Input
 * objects are left untouched; a changed node is a new one.
 */
#include "expander/procedural_hygiene.h"

#include <algorithm>

#include "phase0/syntax/binding_walk.h"
#include "support/stack_reserve.h"

namespace tavrine::expander {

using namespace tavrine::phase0;

namespace {

struct syntaxRename {
  std::string name;
  // References are compared with this earlier set, because they do not carry the new scope until
  // they are linked.
  ScopeSet scopes;  // the binder's set before its lexical scope was added
  Scope scope;      // the binder's lexical scope
};
using Renames = std::vector<syntaxRename>;

const syntaxTerm* termOf(const Syntax& s) { return s.term.get(); }

bool isVector(const Syntax& s) { return s.term && s.term->kind == TermKind::Vector; }

// Returns a reference, so the empty case needs a static string; otherwise the result lives only as
// long as the form's term.
const std::string& headOf(const syntaxForm& f) { 
  static const std::string none;
  return !f.terms.empty() && f.terms[0].term ? f.terms[0].term->text : none;
}

// A path of several parts names something that already exists, so it binds nothing.
bool pathOrAnnotationBinder(const Syntax& s) {
  const syntaxTerm* t = termOf(s);
  if (!t) return false;
  if (t->kind == TermKind::Path) return t->pathParts().size() == 1 && !t->pathParts()[0].empty();
  return t->kind == TermKind::Annotation && !t->text.empty();
}

// A syntax form's terms, for readBindingPlace.
struct SyntaxTerms {
  const syntaxForm& f;
  size_t size() const { return f.terms.size(); }
  bool isVector(size_t i) const { return tavrine::expander::isVector(f.terms[i]); }
  bool isWord(size_t i, std::string_view word) const { return f.terms[i].Text() == word; }
  bool isPattern(size_t i) const { return syntaxBindingPattern(f.terms[i]); }
};

// The rename list as one stack: a nested reach pushes its entries and
// truncates back on leaving, which is what working on copies would give.
class HygieneWalk {
 public:
  explicit HygieneWalk(SyntaxContext& context) : context_(context) {}

  // A whole body: flat `let` forms hand their binders to later elements.
  SyntaxList forms(const SyntaxList& elements) {
    // What an element hands over is pushed only after that element has been walked. In a flat `let
    // x x` the second x therefore means an outer x, while an x in the next element means the new
    // one. Cutting back to `mark` ends these binders with the body.
    const size_t mark = list_.size();
    SyntaxList out;
    out.reserve(elements.size());
    for (const Syntax& e : elements) {
      Renames handed;
      out.push_back(form(e, handed));
      for (syntaxRename& r : handed) list_.push_back(std::move(r));
    }
    list_.resize(mark);
    return out;
  }

  // Only letForm fills `handed`; callers with no later siblings to serve pass a list they drop.
  // The handlers index terms without checking, so they rely on readBindingPlace to choose a
  // reading only for a form of the matching shape.
  Syntax form(const Syntax& s, Renames& handed) {
    return WithStackReserve([&]() -> Syntax {
      if (!s.form) return syntax(s);
      const syntaxForm& f = *s.form;
      const BindingPlace place = readBindingPlace(headOf(f), SyntaxTerms{f});
      switch (place.reading) {
        case BindingReading::Let: return letForm(s, handed);
        case BindingReading::Function: return functionForm(s, place.params);
        case BindingReading::Loop: return forForm(s);
        case BindingReading::Match: return matchForm(s);
        case BindingReading::Implementation: return implementForm(s);
        case BindingReading::Plain: break;
      }
      return syntax(s);
    });
  }

  // Links captured references; binds nothing of its own. A node in which
  // nothing is linked is handed back as it is: syntax objects are never
  // changed, so sharing it is the same as copying it, and most of a result
  // holds no binder.
  Syntax syntax(const Syntax& s) {
    return WithStackReserve([&]() -> Syntax {
      if (s.term) return linkedTerm(s);
      if (s.form) {
        const syntaxForm& f = *s.form;
        // Made at the first change and shared by later ones. The loop goes on reading from `f`,
        // which stays as it was.
        std::shared_ptr<syntaxForm> copy;
        for (size_t i = 0; i < f.terms.size(); ++i) {
          Syntax t = syntax(f.terms[i]);
          if (same(t, f.terms[i])) continue;
          if (!copy) copy = std::make_shared<syntaxForm>(f);
          copy->terms[i] = std::move(t);
        }
        // Children are walked as a body, so a flat `let` in the block of a plain form reaches the
        // rest of that block and no further.
        SyntaxList children = forms(f.children);
        if (!sameList(children, f.children)) {
          if (!copy) copy = std::make_shared<syntaxForm>(f);
          copy->children = std::move(children);
        }
        if (!copy) return s;
        Syntax out = s;
        out.form = std::move(copy);
        return out;
      }
      if (s.kind != SyntaxKind::Sequence) return s;
      SyntaxList elements = forms(s.elements());
      if (sameList(elements, s.elements())) return s;
      Syntax out = s;
      out.sequence = std::make_shared<const SyntaxList>(std::move(elements));
      return out;
    });
  }

 private:
  // Compares pointers, not contents. This works because an unchanged node keeps its payload; a
  // handler that rebuilds its form counts as a change even if nothing in it was linked.
  static bool same(const Syntax& a, const Syntax& b) {
    return a.form == b.form && a.term == b.term && a.sequence == b.sequence && a.scopes.identical(b.scopes);
  }

  static bool sameList(const SyntaxList& a, const SyntaxList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), same);
  }

  Syntax linkedTerm(const Syntax& s) {
    const syntaxTerm& t = *s.term;
    std::shared_ptr<syntaxTerm> copy;
    auto edit = [&]() -> syntaxTerm& {
      if (!copy) copy = std::make_shared<syntaxTerm>(t);
      return *copy;
    };
    const syntaxRename* captured = nullptr;
    if (t.kind == TermKind::Path) {
      const PathParts parts = t.pathParts();
      if (!parts.empty())
        for (auto it = list_.rbegin(); it != list_.rend(); ++it)
          if (it->name == parts[0] && scopesAtPhaseEqual(it->scopes, s.scopes, kSyntaxPhase)) {
            captured = &*it;
            break;
          }
    }
    for (size_t i = 0; i < t.items.size(); ++i) {
      Syntax item = syntax(t.items[i]);
      if (!same(item, t.items[i])) edit().items[i] = std::move(item);
    }
    // Binders that a form inside a group or an interpolation hands out go no further than that
    // form.
    Renames dropped;
    if (t.expr) {
      Syntax inner = form(*t.expr, dropped);
      if (!same(inner, *t.expr)) edit().expr = std::move(inner);
    }
    for (size_t i = 0; i < t.stringParts.size(); ++i)
      if (t.stringParts[i].expr) {
        Syntax inner = form(*t.stringParts[i].expr, dropped);
        if (!same(inner, *t.stringParts[i].expr)) edit().stringParts[i].expr = std::move(inner);
      }
    // The same id pattern() stored in the binder, which ties the reference to it.
    if (captured) edit().binding = captured->scope.id;
    if (!copy) return s;
    Syntax out = s;
    out.term = std::move(copy);
    // Both started from equal syntax-phase scopes and gain the same scope, so reference and binder
    // end up with equal sets again.
    if (captured) out.scopes = s.scopes.With(kSyntaxPhase, captured->scope);
    return out;
  }

  // A binder position: the binders it holds get lexical scopes.
  Syntax pattern(const Syntax& s, Renames& entries) {
    if (pathOrAnnotationBinder(s)) {
      const std::string& name = s.term->kind == TermKind::Path ? s.term->pathParts()[0] : s.term->text;
      // Each name gets a scope of its own: [a b] makes two. The entry keeps the scopes from before
      // the new one is added.
      syntaxRename r{name, s.scopes, context_.NewScope("lexical", s.source.module, s.source.span)};
      auto payload = std::make_shared<syntaxTerm>(*s.term);
      payload->binding = r.scope.id;
      Syntax copy = s;
      copy.term = std::move(payload);
      copy.scopes = s.scopes.With(kSyntaxPhase, r.scope);
      entries.push_back(std::move(r));
      return copy;
    }
    if (isVector(s)) {
      auto payload = std::make_shared<syntaxTerm>(*s.term);
      for (Syntax& item : payload->items) item = pattern(item, entries);
      Syntax copy = s;
      copy.term = std::move(payload);
      return copy;
    }
    return syntax(s);
  }

  // Takes the list by value: letForm passes a copy because it may still hand its binders on.
  void push(Renames entries) {
    for (syntaxRename& r : entries) list_.push_back(std::move(r));
  }

  static Syntax withForm(const Syntax& s, std::shared_ptr<syntaxForm> payload) {
    Syntax copy = s;
    copy.form = std::move(payload);
    return copy;
  }

  // Carries over only the span and the malformed flag; the handler must add all terms and children
  // itself, in their old order.
  static std::shared_ptr<syntaxForm> shell(const syntaxForm& f) {
    auto payload = std::make_shared<syntaxForm>();
    payload->span = f.span;
    payload->malformed = f.malformed;
    return payload;
  }

  Syntax letForm(const Syntax& s, Renames& handed) {
    const syntaxForm& f = *s.form;
    auto payload = shell(f);
    Renames binders;
    payload->terms.push_back(syntax(f.terms[0]));
    payload->terms.push_back(pattern(f.terms[1], binders));
    // Walked before the push, so a value given on the line does not see the name it defines.
    for (size_t i = 2; i < f.terms.size(); ++i) payload->terms.push_back(syntax(f.terms[i]));
    const size_t outer = list_.size();
    // With no value on the line, the first child is the value and is walked outside the binders;
    // the rest is the body. For children v, a and b, only a and b see the name.
    if (f.terms.size() == 2 && !f.children.empty()) {
      Renames dropped;
      payload->children.push_back(form(f.children[0], dropped));
      push(binders);
      SyntaxList rest(f.children.begin() + 1, f.children.end());
      for (Syntax& c : forms(rest)) payload->children.push_back(std::move(c));
    } else {
      push(binders);
      payload->children = forms(f.children);
    }
    list_.resize(outer);
    // Such a `let` has a value but no body of its own, so its binders go to the elements after it.
    // In any other shape they end with the form.
    const bool flat = (f.terms.size() == 3 && f.children.empty()) || (f.terms.size() == 2 && f.children.size() == 1);
    if (flat) handed = std::move(binders);
    return withForm(s, std::move(payload));
  }

  // `at` is the index of the parameter vector. The terms before and after it are walked before the
  // push, so only the children see the parameters.
  Syntax functionForm(const Syntax& s, size_t at) {
    const syntaxForm& f = *s.form;
    auto payload = shell(f);
    for (size_t i = 0; i < at; ++i) payload->terms.push_back(syntax(f.terms[i]));
    const Syntax& vector = f.terms[at];
    auto params = std::make_shared<syntaxTerm>(*vector.term);
    Renames binders;
    for (Syntax& item : params->items) item = syntaxBindingPattern(item) ? pattern(item, binders) : syntax(item);
    Syntax paramsCopy = vector;
    paramsCopy.term = std::move(params);
    payload->terms.push_back(std::move(paramsCopy));
    for (size_t i = at + 1; i < f.terms.size(); ++i) payload->terms.push_back(syntax(f.terms[i]));
    const size_t outer = list_.size();
    push(std::move(binders));
    payload->children = forms(f.children);
    list_.resize(outer);
    return withForm(s, std::move(payload));
  }

  Syntax implementForm(const Syntax& s) {
    const syntaxForm& f = *s.form;
    auto payload = shell(f);
    for (const Syntax& t : f.terms) payload->terms.push_back(syntax(t));
    for (const Syntax& child : f.children) {
      // A method starts with its own name instead of a known head, so it is told by the vector in
      // second place and read as a function with its parameters at index 1.
      const bool method = child.form && child.form->terms.size() > 1 && isVector(child.form->terms[1]);
      Renames dropped;
      payload->children.push_back(method ? functionForm(child, 1) : form(child, dropped));
    }
    return withForm(s, std::move(payload));
  }

  Syntax forForm(const Syntax& s) {
    const syntaxForm& f = *s.form;
    auto payload = shell(f);
    // A first pass over all terms with only outer binders in reach; the terms that need another
    // treatment are replaced below.
    for (const Syntax& t : f.terms) payload->terms.push_back(syntax(t));
    Renames binders;
    payload->terms[1] = pattern(f.terms[1], binders);
    payload->terms[3] = syntax(f.terms[3]);
    const size_t outer = list_.size();
    push(binders);
    // Walked again from the originals, now with the binders in reach, replacing the results of the
    // first pass.
    for (size_t i = 4; i < f.terms.size(); ++i) payload->terms[i] = syntax(f.terms[i]);
    payload->children = forms(f.children);
    list_.resize(outer);
    return withForm(s, std::move(payload));
  }

  Syntax matchForm(const Syntax& s) {
    const syntaxForm& f = *s.form;
    auto payload = shell(f);
    for (const Syntax& t : f.terms) payload->terms.push_back(syntax(t));
    for (const Syntax& arm : f.children) {
      if (!arm.form) {
        payload->children.push_back(syntax(arm));
        continue;
      }
      const syntaxForm& a = *arm.form;
      auto armPayload = shell(a);
      for (const Syntax& t : a.terms) armPayload->terms.push_back(syntax(t));
      Renames binders;
      // An arm binds only if it has two terms and the whole second term is a pattern. A vector
      // such as [a 1] is not, since 1 cannot bind, so its a is treated as a reference. The binders
      // reach this arm's children and no other arm.
      if (a.terms.size() == 2 && syntaxBindingPattern(a.terms[1])) armPayload->terms[1] = pattern(a.terms[1], binders);
      const size_t outer = list_.size();
      push(std::move(binders));
      armPayload->children = forms(a.children);
      list_.resize(outer);
      payload->children.push_back(withForm(arm, std::move(armPayload)));
    }
    return withForm(s, std::move(payload));
  }

  SyntaxContext& context_;
  // Innermost binder last. Every handler cuts it back to the size it found.
  Renames list_;
};

}  // namespace

// A vector qualifies only if each item does, at any depth; an empty vector qualifies and binds
// nothing.
bool syntaxBindingPattern(const Syntax& s) {
  if (pathOrAnnotationBinder(s)) return true;
  if (!isVector(s)) return false;
  for (const Syntax& item : s.term->items)
    if (!syntaxBindingPattern(item)) return false;
  return true;
}

// A sequence is walked as one body, so a flat `let` in it reaches the forms after it. A single
// form has nothing after it, and what it hands over is dropped. Any other kind comes back as it
// is.
Syntax hygienicProceduralSyntax(SyntaxContext& context, const Syntax& syntax) {
  HygieneWalk walk(context);
  if (syntax.kind == SyntaxKind::Sequence) {
    Syntax copy = syntax;
    copy.sequence = std::make_shared<const SyntaxList>(walk.forms(syntax.elements()));
    return copy;
  }
  if (syntax.kind == SyntaxKind::Form) {
    Renames dropped;
    return walk.form(syntax, dropped);
  }
  return syntax;
}

}  // namespace tavrine::expander
