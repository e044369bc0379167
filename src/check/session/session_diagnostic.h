// The diagnostics the session's own operations make: a code, a message and
// a span; the module path is filled in by whoever knows it.
#pragma once

#include <string>

#include "check/session/session_names.h"
#include "phase0/syntax/syntax_tree.h"
#include "support/diagnostic_codes.h"

namespace tavrine::check {

using namespace tavrine::phase0;

inline Diagnostic sessionDiagnostic(std::string code, const Span& span, std::string message) {
  Diagnostic d;
  d.code = std::move(code);
  d.message = std::move(message);
  d.primary = span;
  return d;
}

inline Diagnostic declarationError(const Span& span, std::string message) {
  return sessionDiagnostic(diag::kMalformedForm, span, std::move(message));
}

}  // namespace tavrine::check
