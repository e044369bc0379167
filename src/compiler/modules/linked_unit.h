// One loaded module of a program: its forms by phase and the tables that
// name resolution reads (imports, selections, exports, declarations).
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::compiler {

struct selectedImport {
  std::string module;  // normalised path of the imported module
  std::string name;    // the selected name as written
  phase0::Span span;   // of the selected name's term
};

// Ordered tables: where a walk over one decides which error is reported,
// the walk is in byte order and the outcome does not depend on hashing.
struct linkedUnit {
  std::string path;
  // Phase-0 forms in source order, without `use`, `export` and `syntax`.
  std::vector<phase0::Form*> forms;
  std::map<std::string, std::string> imports;  // alias to module path
  std::map<std::string, selectedImport> selections;
  std::optional<std::set<std::string>> exports;  // absent: everything is exported
  std::unordered_set<std::string> declarations;
  std::unordered_map<std::string, std::string> caseOwners;  // case or method to its variant or protocol
  std::set<std::string> constants;
  std::unordered_set<const phase0::Form*> asyncForms;
  bool runtime = false;
  std::vector<phase0::Form*> syntaxForms;
  std::map<std::string, std::string> syntaxImports;
  std::map<std::string, selectedImport> syntaxSelections;
  std::optional<std::set<std::string>> syntaxExports;

  // The parse this unit's forms point into, and forms made for it later
  // (by an entry hook); neither moves while the compilation lasts.
  std::optional<phase0::Module> parsed;
  std::deque<phase0::Form> madeForms;
  phase0::Form& newForm() { return madeForms.emplace_back(); }
  // Lists the macro expander gave back, kept whole.
  std::deque<std::vector<phase0::Form>> expandedForms;

  // Whether another module may name `name` of this one.
  bool exportsName(const std::string& name) const;
  // Shows every definition the parse held (phase0::Form::hold) for good:
  // for steps that read the forms as they are, such as the macro expander's.
  void releaseHeldDefinitions();
  // Once every name is qualified nothing reads the tables above: they go
  // before lowering, where the compilation's memory peaks.
  void releaseNameTables();
};

using unitTable = std::map<std::string, linkedUnit*>;

}  // namespace tavrine::compiler
