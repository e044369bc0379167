// One loaded module as the checking session hands it to the macro expander
// and takes it back.
//
// A unit points into forms that live elsewhere (a parse result, which for a
// standard module is shared read-only by every session of the process, or
// the output of an expansion). It holds shares of that storage in `storage`,
// so its form pointers stay valid for as long as the unit, or anything that
// keeps its storage, lives. Nothing reached through a unit is ever changed.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::expander {

using namespace tavrine::phase0;

// One name selected in the indented block of a `use` form.
struct selectedImport {
  std::string module;  // normalised path of the module the name comes from
  std::string name;    // the selected name, also the name the importer sees
  Span span;           // the selected name's term
};

// Keeps the storage of some forms alive.
using FormStorage = std::shared_ptr<const void>;

struct moduleUnit {
  std::string name;  // the module path
  // Top-level forms in source order, without `use`, `export` and `syntax`.
  std::vector<const Form*> forms;
  std::map<std::string, std::string> imports;  // runtime `use`: alias to module path
  std::map<std::string, selectedImport> selections;
  std::optional<std::set<std::string>> exports;  // absent: no `export` form
  bool runtime = false;  // the entry's runtime phase reaches the module
  // Children of the `syntax` blocks, in order, without their `export` line.
  std::vector<const Form*> syntaxForms;
  std::map<std::string, std::string> syntaxImports;  // `use syntax`
  std::map<std::string, selectedImport> syntaxSelections;
  std::optional<std::set<std::string>> syntaxExports;
  std::vector<FormStorage> storage;  // what the form pointers point into
};

}  // namespace tavrine::expander
