// What the macro expander takes from the compiler and gives back: one record
// per module and one per recorded expansion. Plain data, so the expander can
// own it and the compiler can stay above it.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::expander {

using namespace tavrine::phase0;

struct MacroModule {
  std::string Name;  // module path
  std::vector<Form> Forms;
  std::map<std::string, std::string> Imports;     // alias to module path
  std::map<std::string, std::string> Selections;  // name to module path "::" name
  std::optional<std::set<std::string>> Exports;
  bool Runtime = false;
  std::vector<Form> SyntaxForms;
  std::map<std::string, std::string> SyntaxImports;
  std::map<std::string, std::string> SyntaxSelections;
  std::optional<std::set<std::string>> SyntaxExports;
};

struct MacroExpansionStep {
  std::string Macro;
  SyntaxSource Definition;
  SyntaxSource Invocation;
  int Depth = 0;
  std::vector<Form> Result;
};

}  // namespace tavrine::expander
