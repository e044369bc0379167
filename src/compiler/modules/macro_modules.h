// What the macro expander takes and gives back: one record per module and
// one per recorded expansion. Plain data, so the expander can own it.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::compiler {

struct MacroModule {
  std::string Name;  // module path
  std::vector<phase0::Form> Forms;
  std::map<std::string, std::string> Imports;     // alias to module path
  std::map<std::string, std::string> Selections;  // name to module path "::" name
  std::optional<std::set<std::string>> Exports;
  bool Runtime = false;
  std::vector<phase0::Form> SyntaxForms;
  std::map<std::string, std::string> SyntaxImports;
  std::map<std::string, std::string> SyntaxSelections;
  std::optional<std::set<std::string>> SyntaxExports;
};

struct MacroExpansionStep {
  std::string Macro;
  phase0::SyntaxSource Definition;
  phase0::SyntaxSource Invocation;
  int Depth = 0;
  std::vector<phase0::Form> Result;
};

}  // namespace tavrine::compiler
