// What `tavrine expand` and the editor's expansion request show: the entry
// module (or every module) rendered back to source after expansion, and the
// steps of the expansion.
#pragma once

#include <string>
#include <vector>

#include "expander/macro_module.h"
#include "support/json_writer.h"

namespace tavrine::cmd {

struct renderedExpansionModule {
  std::string Path;
  std::string Source;
};

struct renderedExpansionStep {
  std::string Macro;
  phase0::SyntaxSource Definition;
  phase0::SyntaxSource Invocation;
  int Depth = 0;
  std::string Result;
};

struct renderedExpansion {
  std::string Entry;
  std::vector<renderedExpansionModule> Modules;
  std::vector<renderedExpansionStep> Trace;
};

// The entry module alone, or with `all` every module sorted by path; the
// steps in the order they happened when `trace` is set.
renderedExpansion renderExpansion(const std::string& entry, const std::vector<expander::MacroModule>& modules,
                                  const std::vector<expander::MacroExpansionStep>& steps, bool all, bool trace);

// {"entry", "modules" (null when empty), "trace" (left out when empty)}.
void writeRenderedExpansion(json::Writer& w, const renderedExpansion& expansion);

}  // namespace tavrine::cmd
