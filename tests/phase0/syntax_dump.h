// Compact text forms of trees and diagnostics, so reader tests can state
// whole expected results as one line each.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "phase0/syntax/reader.h"
#include "phase0/syntax/syntax_tree.h"
#include "support/quote.h"

namespace tavrine::phase0::testing {

// Renders trees, spans and diagnostics as one-line strings for whole comparisons. dumpModule
// parses a text and passes its forms to dumpForms; from there dumpForm and dumpTerm call each
// other, because a form holds terms and a group or interpolation holds a form. Lists of forms,
// terms and type names go through join, which puts the separator before each element but the
// first, so an empty list gives an empty string. The PrintTo overloads stand in the namespace of
// Position and Span, where GoogleTest finds them by argument-dependent lookup when it prints a
// failed comparison.
inline std::string join(std::span<const std::string> xs, const char* sep) {
  std::string out;
  for (size_t i = 0; i < xs.size(); ++i) out += (i ? sep : "") + xs[i];
  return out;
}

std::string dumpForm(const Form& f);

// path x, keyword :k, integer i:1, float f:1.5, string "..." (quoted),
// interpolated s("a" {x}), multiline ml"...", group (..), vector [..],
// annotation x:Int, return annotation ->Int; type parameters as x<T,U>.
inline std::string dumpTerm(const Term& t) {
  switch (t.kind) {
    case TermKind::Path:
      return t.text + (t.typeParameters().empty() ? "" : "<" + join(t.typeParameters(), ",") + ">");
    case TermKind::Keyword: return ":" + t.text;
    case TermKind::Integer: return "i:" + t.text;
    case TermKind::Float: return "f:" + t.text;
    case TermKind::Nil:
    case TermKind::Bool: return t.text;
    case TermKind::String: {
      // Tested before the parts, so a multiline string shows its text even when it also has parts.
      if (t.multiline) return "ml" + quote(t.text);
      if (t.stringParts().empty()) return quote(t.text);
      std::vector<std::string> parts;
      for (const StringPart& p : t.stringParts())
        parts.push_back(p.expr ? "{" + dumpForm(*p.expr) + "}" : quote(p.text));
      return "s(" + join(parts, " ") + ")";
    }
    case TermKind::Group: return "(" + (t.expr ? dumpForm(*t.expr) : std::string()) + ")";
    case TermKind::Vector: {
      std::vector<std::string> items;
      for (const Term& i : t.items) items.push_back(dumpTerm(i));
      return "[" + join(items, " ") + "]";
    }
    case TermKind::Annotation: return t.text + ":" + join(t.typeName(), "|");
    case TermKind::ReturnAnnotation: return "->" + join(t.typeName(), "|");
  }
  // Each case above returns, so only a kind outside the listed ones ends here.
  return "?";
}

// Terms, then children in braces separated by "; "; "!" marks malformed.
inline std::string dumpForm(const Form& f) {
  std::vector<std::string> terms;
  for (const Term& t : f.terms) terms.push_back(dumpTerm(t));
  // A malformed form with the terms f and x and one child y gives "!f x {y}"; without children the
  // braces are left out.
  std::string out = (f.malformed ? "!" : "") + join(terms, " ");
  if (!f.children.empty()) {
    std::vector<std::string> kids;
    for (const Form& c : f.children) kids.push_back(dumpForm(c));
    out += " {" + join(kids, "; ") + "}";
  }
  return out;
}

inline std::string dumpForms(const std::vector<Form>& forms) {
  std::vector<std::string> out;
  for (const Form& f : forms) out.push_back(dumpForm(f));
  return join(out, " | ");
}

// Leaves out the offset, so two positions that differ only in offset dump alike; PrintTo below
// shows it.
inline std::string dumpPos(const Position& p) {
  return std::to_string(p.line) + ":" + std::to_string(p.column);
}
inline std::string dumpSpan(const Span& s) { return dumpPos(s.start) + "-" + dumpPos(s.end); }

// "CODE L:C-L:C message", then " fix(title@span=newText)" per fix.
inline std::string dumpDiagnostic(const Diagnostic& d) {
  std::string out = d.code + " " + dumpSpan(d.primary) + " " + d.message;
  for (const DiagnosticFix& f : d.fixes)
    out += " fix(" + f.title + "@" + dumpSpan(f.span) + "=" + quote(f.newText) + ")";
  return out;
}

inline std::vector<std::string> dumpDiagnostics(const std::vector<Diagnostic>& ds) {
  std::vector<std::string> out;
  for (const Diagnostic& d : ds) out.push_back(dumpDiagnostic(d));
  return out;
}

// The parse must yield a module. Its diagnostics are dropped here, and the temporary result lives
// until dumpForms has built its string.
inline std::string dumpModule(std::string_view text) { return dumpForms(Parse(text).module->forms); }

}  // namespace tavrine::phase0::testing

namespace tavrine::phase0 {
inline void PrintTo(const Position& p, std::ostream* os) {
  *os << p.offset << "@" << p.line << ":" << p.column;
}
inline void PrintTo(const Span& s, std::ostream* os) {
  PrintTo(s.start, os);
  *os << "-";
  PrintTo(s.end, os);
}
}  // namespace tavrine::phase0
