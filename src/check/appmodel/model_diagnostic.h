// The application model's diagnostics: a code, a message and a primary
// span, nothing else (the session adds the module path where it applies).
#pragma once

#include <string>

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::check {

using namespace tavrine::phase0;

inline Diagnostic modelDiagnostic(std::string code, std::string message, const Span& span) {
  Diagnostic d;
  d.code = std::move(code);
  d.message = std::move(message);
  d.primary = span;
  return d;
}

}  // namespace tavrine::check
