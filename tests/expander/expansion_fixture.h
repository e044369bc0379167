// Expansion runs over small programs written in the tests: a loader just
// big enough for them (plain and syntax imports, selections, exports,
// syntax blocks, the standard modules), and the renderings the tests
// compare.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "expander/expander.h"

namespace tavrine::expander::testing {

using namespace tavrine::phase0;

using fileList = std::vector<std::pair<std::string, std::string>>;

// The modules of a program in load order (each after what it imports,
// depth first from the first file, the entry), as the session hands them in.
std::vector<moduleUnit> loadUnits(const fileList& files);

struct expansion {
  std::vector<moduleUnit> units;  // the run's result
  std::vector<Diagnostic> diagnostics;
  std::vector<MacroExpansionStep> trace;

  bool ok() const { return diagnostics.empty(); }
  // The module's forms rendered as source; binding ids shown as "#n",
  // numbered by first appearance in the module.
  std::string source(const std::string& module) const;
  std::string bound(const std::string& module) const;
  const moduleUnit* unit(const std::string& module) const;
  // "CODE path:line:column: message" of the first diagnostic.
  std::string error() const;
};

expansion expandFiles(const fileList& files, const ExpansionServices* services = nullptr);
// One module "main.tvn".
expansion expandText(const std::string& text, const ExpansionServices* services = nullptr);

// One program "main.tvn" and what it must give: the module after
// expansion rendered as source (with binding ids as "#n" when `bound`), or
// the first error.
struct expansionCase {
  const char* what;
  std::string text;
  std::string expected;
};
void expectExpansions(const std::vector<expansionCase>& cases, const std::string& prelude = "", bool bound = false);

// Forms rendered with binding ids as "#n", numbered by first appearance.
std::string renderBound(const std::vector<const Form*>& forms);

}  // namespace tavrine::expander::testing
