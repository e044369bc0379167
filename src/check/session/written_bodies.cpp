/*
 * Compares a module's forms before and after expansion and, when nothing outside `def` bodies
 * changed, gives the byte range of each written body. bodiesOnlyExpanded pairs the forms by
 * position and passes a pair to sameAsWritten, which works through a list of form and term pairs
 * that sameTerm adds to. The first difference found ends the whole comparison without a result.
 */
#include "check/session/written_bodies.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

// Two forms or terms are the same as written when every node has the same
// kind, text and span. Walked with a list of pending pairs, so a deep form
// never recurses.
struct Pending {
  // An entry sets either `a` and `b` or `s` and `t`; sameAsWritten tells the two apart by `s`.
  const Form* a = nullptr;
  const Form* b = nullptr;
  const Term* s = nullptr;
  const Term* t = nullptr;
};

// True means only that no difference shows at this node: what lies below it has been queued, not
// yet compared.
bool sameTerm(const Term& s, const Term& t, std::vector<Pending>& pending) {
  if (s.kind != t.kind || s.span != t.span || s.text != t.text || s.items.size() != t.items.size() ||
      !s.expr != !t.expr || s.parts() != t.parts() || s.stringParts().size() != t.stringParts().size())
    return false;
  for (size_t i = 0; i < s.items.size(); ++i) pending.push_back({nullptr, nullptr, &s.items[i], &t.items[i]});
  if (s.expr) pending.push_back({s.expr.get(), t.expr.get()});
  for (size_t i = 0; i < s.stringParts().size(); ++i) {
    const StringPart& p = s.stringParts()[i];
    const StringPart& q = t.stringParts()[i];
    if (p.text != q.text || p.span != q.span || !p.expr != !q.expr) return false;
    if (p.expr) pending.push_back({p.expr.get(), q.expr.get()});
  }
  return true;
}

// `children`: whether the forms' children are compared too.
bool sameAsWritten(const Form& written, const Form& expanded, bool children) {
  std::vector<Pending> pending{{&written, &expanded}};
  bool top = true;
  while (!pending.empty()) {
    const Pending p = pending.back();
    pending.pop_back();
    if (p.s) {
      if (!sameTerm(*p.s, *p.t, pending)) return false;
      continue;
    }
    const Form& a = *p.a;
    const Form& b = *p.b;
    if (a.span != b.span || a.terms.size() != b.terms.size()) return false;
    for (size_t i = 0; i < a.terms.size(); ++i) pending.push_back({nullptr, nullptr, &a.terms[i], &b.terms[i]});
    // The root pair is popped first, so only its children can be skipped; a form nested in its
    // terms is still compared in full.
    if (top && !children) {
      top = false;
      continue;
    }
    top = false;
    if (a.children.size() != b.children.size()) return false;
    for (size_t i = 0; i < a.children.size(); ++i) pending.push_back({&a.children[i], &b.children[i]});
  }
  return true;
}

}  // namespace

std::optional<WrittenBodies> bodiesOnlyExpanded(const std::vector<const Form*>& written,
                                                const std::vector<const Form*>& expanded) {
  if (written.size() != expanded.size()) return std::nullopt;
  WrittenBodies bodies;
  for (size_t i = 0; i < written.size(); ++i) {
    const Form& w = *written[i];
    const Form& e = *expanded[i];
    if (w.held() || e.held()) return std::nullopt;
    const bool definition = w.Head() == "def" && e.Head() == "def";
    if (&w != &e && !sameAsWritten(w, e, !definition)) return std::nullopt;
    // A `def` without children gets no entry but does not spoil the result.
    if (definition && !w.children.empty())
      bodies.emplace(w.span.start.offset,
                     std::pair{w.children.front().span.start.offset, w.children.back().span.end.offset});
  }
  return bodies;
}

}  // namespace tavrine::check
