// Diagnostics spelled out field by field, so that a check that takes
// shortcuts can be compared byte for byte with one that takes none.
#pragma once

#include <string>
#include <vector>

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::check::spelling {

using namespace tavrine::phase0;

inline std::string spelledSpan(const Span& s) {
  return std::to_string(s.start.offset) + "@" + std::to_string(s.start.line) + ":" + std::to_string(s.start.column) +
         "-" + std::to_string(s.end.offset) + "@" + std::to_string(s.end.line) + ":" + std::to_string(s.end.column);
}

// Every field of every diagnostic, one line each.
inline std::string spelled(const std::vector<Diagnostic>& list) {
  std::string out;
  for (const Diagnostic& d : list) {
    out += d.code + "|" + d.path + "|" + d.message + "|" + spelledSpan(d.primary);
    for (const Span& s : d.secondary) out += "|+" + spelledSpan(s);
    for (const DiagnosticFix& f : d.fixes) out += "|fix " + f.title + " " + spelledSpan(f.span) + " " + f.newText;
    for (const MacroDiagnosticFrame& f : d.macroStack)
      out += "|macro " + f.macro + " " + f.definition.module + " " + spelledSpan(f.definition.span) + " " +
             f.invocation.module + " " + spelledSpan(f.invocation.span);
    out += "\n";
  }
  return out;
}

}  // namespace tavrine::check::spelling
