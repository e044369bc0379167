// Expansion runs with the checking session as their transformer session,
// over programs written in the tests: the entry module rendered after
// expansion, or the run's first diagnostic.
#pragma once

#include <string>

#include "check/session/module_graph.h"
#include "check/session/transformer_session.h"
#include "expander/expander.h"
#include "phase0/syntax/render.h"
#include "phase0/syntax/syntax_clone.h"
#include "check/session_fixture.h"

namespace tavrine::check::testing {

using namespace tavrine::phase0;
using namespace tavrine::expander;

// "CODE path:line:column: message".
inline std::string expansionError(const Diagnostic& d) {
  return d.code + " " + d.path + ":" + std::to_string(d.primary.start.line) + ":" +
         std::to_string(d.primary.start.column) + ": " + d.message;
}

struct sessionExpansion {
  std::vector<moduleUnit> units;
  std::vector<Diagnostic> diagnostics;
  std::vector<MacroExpansionStep> trace;

  // The entry module as source, or the first diagnostic.
  std::string text;
};

inline sessionExpansion expandThroughSession(const Files& files, std::string_view entry = "main.tvn") {
  sessionExpansion out;
  auto graph = loadModuleGraph(entry, files);
  if (!graph) {
    out.diagnostics = graph.error();
    out.text = expansionError(out.diagnostics.front());
    return out;
  }
  auto expanded = expandModuleMacrosTraced(std::move(graph->units), &out.trace, &checkingExpansionServices());
  if (!expanded) {
    out.diagnostics = expanded.error();
    out.text = expansionError(out.diagnostics.front());
    return out;
  }
  out.units = std::move(*expanded);
  for (const moduleUnit& u : out.units) {
    if (u.name != graph->entry) continue;
    std::vector<Form> forms;
    for (const Form* f : u.forms) forms.push_back(cloneForm(*f));
    out.text = renderForms(forms);
  }
  return out;
}

}  // namespace tavrine::check::testing
