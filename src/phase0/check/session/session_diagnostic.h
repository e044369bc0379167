// The diagnostics the session's own operations make: a code, a message and
// a span; the module path is filled in by whoever knows it.
#pragma once

#include <string>

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::phase0 {

inline Diagnostic sessionDiagnostic(std::string code, const Span& span, std::string message) {
  Diagnostic d;
  d.code = std::move(code);
  d.message = std::move(message);
  d.primary = span;
  return d;
}

inline Diagnostic declarationError(const Span& span, std::string message) {
  return sessionDiagnostic("S0007", span, std::move(message));
}

inline std::string qualifiedName(std::string_view module, std::string_view local) {
  std::string out;
  out.reserve(module.size() + 2 + local.size());
  out.append(module);
  out.append("::");
  out.append(local);
  return out;
}

// A path term of exactly one part: how every declaration writes its name.
inline bool isSimpleNameTerm(const Term& term) { return term.kind == TermKind::Path && term.parts().size() == 1; }

}  // namespace tavrine::phase0
