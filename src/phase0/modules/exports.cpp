/*
 * Collects the names an `export` form lists, in either of its two layouts. Both layouts first
 * become one list of pointers into the form, and a single loop then checks and inserts them, so
 * names follow the same rules however they were written.
 */
#include "phase0/modules/exports.h"
#include "support/diagnostic_codes.h"

#include <vector>

namespace tavrine::phase0 {

namespace {

std::unexpected<Diagnostic> refuse(const Span& span, std::string message) {
  Diagnostic d;
  d.code = diag::kMalformedForm;
  d.message = std::move(message);
  d.primary = span;
  return std::unexpected(std::move(d));
}

bool isSimpleName(const Term& term) { return term.kind == TermKind::Path && term.parts().size() == 1; }

}  // namespace

std::expected<std::set<std::string>, Diagnostic> parseExports(const Form& form) {
  std::vector<const Term*> entries;
  // An empty vector takes this branch and yields an empty set, while a bare `export` without child
  // lines is refused below.
  if (form.terms.size() == 2 && form.terms[1].kind == TermKind::Vector && form.children.empty()) {
    for (const Term& item : form.terms[1].items) entries.push_back(&item);
  } else if (form.terms.size() == 1 && !form.children.empty()) {
    for (const Form& child : form.children) {
      if (child.terms.size() != 1 || !child.children.empty()) return refuse(child.span, "export entries must be names");
      entries.push_back(&child.terms[0]);
    }
  } else {
    return refuse(form.span, "export requires a name vector or indented names");
  }
  std::set<std::string> names;
  for (const Term* entry : entries) {
    if (!isSimpleName(*entry)) return refuse(entry->span, "export entries must be simple names");
    // A repeated name is reported at its second occurrence.
    if (!names.insert(entry->text).second) return refuse(entry->span, "duplicate export " + entry->text);
  }
  return names;
}

}  // namespace tavrine::phase0
