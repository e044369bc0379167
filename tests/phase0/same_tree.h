// Whether two syntax trees are the same in every field a tree has (spans,
// flags, details and the fields that are never serialised), and if not,
// where they first differ.
#pragma once

#include <string>

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::phase0::testing {

namespace same_tree_detail {

// Far deeper than the trees the tests compare; past it the walk stops
// rather than risk the stack.
constexpr int kMaxDepth = 4096;

// Writes a span as offset@line:column for both ends, for example "0@1:1-7@1:8", so a mismatch in
// any one of the six numbers can be seen in the message.
inline std::string spanText(const Span& s) {
  auto p = [](const Position& q) {
    return std::to_string(q.offset) + "@" + std::to_string(q.line) + ":" + std::to_string(q.column);
  };
  return p(s.start) + "-" + p(s.end);
}

// Builds the message for a difference. It contains at least ": " and so is never empty, which
// matters because callers take an empty string to mean "the same".
inline std::string differ(const std::string& where, const std::string& what) { return where + ": " + what; }

// Compares two lists of strings. The sizes are checked first, so the loop can use one index for
// both lists, and the first unequal element is named by its index.
template <typename List>
std::string texts(const std::string& where, const List& a, const List& b) {
  if (a.size() != b.size()) return differ(where, "count " + std::to_string(a.size()) + " vs " + std::to_string(b.size()));
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return differ(where + "[" + std::to_string(i) + "]", "'" + a[i] + "' vs '" + b[i] + "'");
  return {};
}

inline std::string spans(const std::string& where, const Span& a, const Span& b) {
  return a == b ? std::string() : differ(where, spanText(a) + " vs " + spanText(b));
}

// Declared ahead of terms, which calls it for nested expressions, while forms calls terms in turn.
std::string forms(const std::string& where, const Form& a, const Form& b, int depth);

// Compares two terms field by field and returns at the first difference. The path in `where` grows
// with each step down, so a result can read "forms[0].terms[1].items[2]: kind". A new field of
// Term needs its own check here, or trees that differ in it will count as equal.
inline std::string terms(const std::string& where, const Term& a, const Term& b, int depth) {
  // Too deep a tree is returned as a difference, so it cannot pass as equal without having been
  // compared.
  if (depth > kMaxDepth) return differ(where, "nested too deeply to compare");
  if (a.kind != b.kind) return differ(where, "kind");
  if (a.multiline != b.multiline) return differ(where, "multiline");
  if (auto d = spans(where + ".span", a.span, b.span); !d.empty()) return d;
  if (a.text != b.text) return differ(where, "text '" + a.text + "' vs '" + b.text + "'");
  if (a.items.size() != b.items.size()) return differ(where, "item count");
  for (size_t i = 0; i < a.items.size(); ++i)
    if (auto d = terms(where + ".items[" + std::to_string(i) + "]", a.items[i], b.items[i], depth + 1); !d.empty())
      return d;
  // Both sides must have an expression or both must lack one; after this, testing a.expr alone is
  // enough to dereference both.
  if (static_cast<bool>(a.expr) != static_cast<bool>(b.expr)) return differ(where, "expr presence");
  if (a.expr)
    if (auto d = forms(where + ".expr", *a.expr, *b.expr, depth + 1); !d.empty()) return d;
  // Compared apart from the contents, because the accessors below could give equal, empty values
  // for a term with details and one without.
  if (a.hasDetails() != b.hasDetails()) return differ(where, "details presence");
  if (a.binding() != b.binding()) return differ(where, "binding");
  if (auto d = texts(where + ".partList", a.partList(), b.partList()); !d.empty()) return d;
  if (auto d = texts(where + ".typeParameters", a.typeParameters(), b.typeParameters()); !d.empty()) return d;
  if (a.typeParameterSpans().size() != b.typeParameterSpans().size()) return differ(where, "type parameter span count");
  for (size_t i = 0; i < a.typeParameterSpans().size(); ++i)
    if (auto d = spans(where + ".typeParameterSpans", a.typeParameterSpans()[i], b.typeParameterSpans()[i]); !d.empty())
      return d;
  // The equal count lets the loop read b's parts at a's index.
  if (a.stringParts().size() != b.stringParts().size()) return differ(where, "string part count");
  for (size_t i = 0; i < a.stringParts().size(); ++i) {
    const StringPart& p = a.stringParts()[i];
    const StringPart& q = b.stringParts()[i];
    const std::string at = where + ".stringParts[" + std::to_string(i) + "]";
    if (p.text != q.text) return differ(at, "text");
    if (auto d = spans(at + ".span", p.span, q.span); !d.empty()) return d;
    if (static_cast<bool>(p.expr) != static_cast<bool>(q.expr)) return differ(at, "expr presence");
    // Each nested form adds one to the depth, here as for groups, so interpolations count towards
    // the same limit.
    if (p.expr)
      if (auto d = forms(at + ".expr", *p.expr, *q.expr, depth + 1); !d.empty()) return d;
  }
  return texts(where + ".typeName", a.typeName(), b.typeName());
}

// Compares the form's own fields, then its terms, then its children in order. Every call down adds
// one to the depth, so a nested group costs two steps, one for the term and one for its form,
// while a child block costs one.
inline std::string forms(const std::string& where, const Form& a, const Form& b, int depth) {
  if (depth > kMaxDepth) return differ(where, "nested too deeply to compare");
  if (auto d = spans(where + ".span", a.span, b.span); !d.empty()) return d;
  if (a.malformed != b.malformed) return differ(where, "malformed");
  if (a.writtenAsElif != b.writtenAsElif) return differ(where, "writtenAsElif");
  if (auto d = spans(where + ".elseSpan", a.elseSpan(), b.elseSpan()); !d.empty()) return d;
  if (a.terms.size() != b.terms.size()) return differ(where, "term count");
  for (size_t i = 0; i < a.terms.size(); ++i)
    if (auto d = terms(where + ".terms[" + std::to_string(i) + "]", a.terms[i], b.terms[i], depth + 1); !d.empty())
      return d;
  if (a.children.size() != b.children.size()) return differ(where, "child count");
  for (size_t i = 0; i < a.children.size(); ++i)
    if (auto d = forms(where + ".children[" + std::to_string(i) + "]", a.children[i], b.children[i], depth + 1);
        !d.empty())
      return d;
  return {};
}

}  // namespace same_tree_detail

// Empty when the modules are the same; else where they first differ.
inline std::string treeDifference(const Module& a, const Module& b) {
  // The module has its own span, checked before the forms, so a difference in the extent of the
  // whole text is reported first.
  if (auto d = same_tree_detail::spans("module.span", a.span, b.span); !d.empty()) return d;
  if (a.forms.size() != b.forms.size()) return "module: form count";
  // Each top-level form starts again at depth 0; the limit applies to nesting, not to the number
  // of forms.
  for (size_t i = 0; i < a.forms.size(); ++i)
    if (auto d = same_tree_detail::forms("forms[" + std::to_string(i) + "]", a.forms[i], b.forms[i], 0); !d.empty())
      return d;
  return {};
}

}  // namespace tavrine::phase0::testing
