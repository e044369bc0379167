// Selection ranges: the chain of syntactic ranges around an offset, from
// the smallest to the whole file.
#include <algorithm>

#include "language/name_model.h"

namespace tavrine::language {

namespace {

// Collects the syntactic ranges that hold one offset and turns them into a chain that grows
// outwards. The walk through forms and terms offers candidate ranges, which are filtered by the
// offset and kept once each in a shared map. The chain is built from that map after the walk, so
// the order of offers does not matter.
class Selections {
 public:
  Selections(std::string_view source, int64_t offset) : source_(source), offset_(offset) {}

  bool contains(int64_t start, int64_t end) const {
    if (start <= offset_ && offset_ < end) return true;
    // Ranges are half-open, so an offset at the very end of the source would lie in none; there,
    // ranges that end with the source count as holding it.
    int64_t length = static_cast<int64_t>(source_.size());
    return offset_ == length && end == length && start <= offset_;
  }
  bool contains(const Span& s) const { return contains(s.start.offset, s.end.offset); }

  void offer(int64_t start, int64_t end) {
    if (start >= end || !contains(start, end)) return;
    // The key is the pair of offsets, so a form and its only term with equal bounds give one
    // candidate, not two equal steps in the chain.
    candidates_.try_emplace(std::to_string(start) + ":" + std::to_string(end), offsetSpan(source_, start, end));
  }
  void offer(const Span& s) { offer(s.start.offset, s.end.offset); }

  void memberOrPrefix(int64_t start, int64_t memberStart, int64_t end) {
    // For `ab.cd` at 0, the member is 3 to 5 and the prefix 0 to 2. Offset 2, the separator, lies
    // in neither, so only the whole path is offered.
    if (contains(memberStart, end)) offer(memberStart, end);
    else offer(start, memberStart - 1);
  }

  void typeSelections(int64_t start, int64_t end, const std::vector<std::string>& typeName) {
    if (typeName.size() == 2) memberOrPrefix(start, end - static_cast<int64_t>(typeName[1].size()), end);
    offer(start, end);
  }

  void form(const Form& f) {
    // Skipping here prunes the whole subtree, which relies on a form's span enclosing its terms
    // and children.
    if (!contains(f.span)) return;
    for (const Term& t : f.terms) term(t);
    for (const Form& child : f.children) form(child);
    if (!f.children.empty()) offer(f.children.front().span.start.offset, f.children.back().span.end.offset);
    offer(f.span);
  }

  void term(const Term& t) {
    if (!contains(t.span)) return;
    for (const Term& item : t.items) term(item);
    if (t.expr) form(*t.expr);
    for (const auto& part : t.stringParts())
      if (part.expr) form(*part.expr);
    if (t.kind == TermKind::Path && t.parts().size() == 2) {
      memberOrPrefix(t.span.start.offset, memberSpan(t).start.offset, t.span.end.offset);
    } else if (t.kind == TermKind::Keyword) {
      offer(keywordNameSpan(t));
    } else if (t.kind == TermKind::Annotation || t.kind == TermKind::ReturnAnnotation) {
      if (t.kind == TermKind::Annotation) offer(nameSpan(t));
      if (auto ref = typeReferenceForTerm(source_, t)) {
        const auto& name = t.typeName();
        typeSelections(ref->span.start.offset, ref->span.end.offset, std::vector<std::string>(name.begin(), name.end()));
      }
    }
    offer(t.span);
  }

  std::vector<SelectionRange> chain() const {
    std::vector<Span> spans;
    for (const auto& [key, s] : candidates_) spans.push_back(s);
    std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
      int64_t la = a.end.offset - a.start.offset, lb = b.end.offset - b.start.offset;
      if (la != lb) return la < lb;
      // Among equal lengths the later start comes first, and so wins below.
      return a.start.offset > b.start.offset;
    });
    std::vector<SelectionRange> out;
    for (const Span& s : spans) {
      if (!out.empty()) {
        const Span& last = out.back().span;
        // Candidates may overlap without nesting. At offset 4, 3 to 7 precedes 1 to 5, which is
        // then dropped because it ends before 7.
        if (!(s.start.offset <= last.start.offset && s.end.offset >= last.end.offset)) continue;
      }
      out.push_back(SelectionRange{s});
    }
    return out;
  }

 private:
  std::string_view source_;
  int64_t offset_;
  std::map<std::string, Span> candidates_;
};

}  // namespace

std::vector<SelectionRange> SelectionRanges(const Files& files, const std::string& path, int64_t offset) {
  auto it = files.find(path);
  // An offset equal to the size is accepted, as a cursor may stand after the last byte.
  if (it == files.end() || offset < 0 || offset > static_cast<int64_t>(it->second.size())) return {};
  ParsePtr parsed = parseLanguage(it->second);
  if (!parsed->module) return {};
  Selections s(it->second, offset);
  for (const Form& form : parsed->module->forms) s.form(form);
  s.offer(parsed->module->span);
  return s.chain();
}

}  // namespace tavrine::language
