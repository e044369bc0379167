/*
 * Turns a term's type reference into a list of parts or one dotted text, and makes path terms and
 * short names from plain text.
 */
#include "compiler/assembly/syntax_helpers.h"

#include "compiler/types/type_split.h"

namespace tavrine::compiler {

std::vector<std::string> termTypeParts(const phase0::Term& term) {
  return std::vector<std::string>(term.typeName().begin(), term.typeName().end());
}

std::string termTypeText(const phase0::Term& term) {
  std::string out;
  for (size_t i = 0; i < term.typeName().size(); ++i) {
    // The dot goes before a part, so parts a and b give "a.b" and none give "".
    if (i) out += '.';
    out += term.typeName()[i];
  }
  return out;
}

phase0::Term pathTerm(const std::string& text, const phase0::Span& span) {
  phase0::Term t;
  t.kind = phase0::TermKind::Path;
  t.text = text;
  t.span = span;
  return t;
}

std::string shownName(const std::string& name) { return std::string(afterLastQualifier(name)); }

}  // namespace tavrine::compiler
