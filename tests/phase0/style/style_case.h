// Style sugar tables: a small source text in, the rewrite rendered back in
// source notation (or the error with its span) out.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "phase0/style/style_sugar.h"
#include "phase0/syntax/reader.h"
#include "phase0/syntax/render.h"
#include "phase0/syntax_dump.h"

namespace tavrine::phase0::testing {

struct StyleCase {
  const char* name;
  std::string source;
  std::string result;  // the rendered form, "error L:C-L:C message", or "not handled"
};

inline std::string rewriteText(const StyleRewrite& r) {
  if (!r.handled) return (r.form || r.error) ? "handled flag unset with a result" : "not handled";
  if (r.error) return r.form ? "both a form and an error" : "error " + dumpSpan(r.error->span) + " " + r.error->message;
  return r.form ? renderGeneratedForm(*r.form, 0) : "handled without a result";
}

// Rewrites the first form of the source.
template <class Rewrite>
std::string rewriteSource(const std::string& source, Rewrite rewrite) {
  ParseResult parsed = Parse(source);
  if (!parsed.diagnostics.empty()) return "reader: " + parsed.diagnostics.front().message;
  if (parsed.module->forms.empty()) return "no form";
  return rewriteText(rewrite(&parsed.module->forms.front()));
}

}  // namespace tavrine::phase0::testing
