// The module loader: reads the entry module and, depth first, every module
// it imports, one `linkedUnit` each, and checks imports, selections,
// exports and declarations as it goes.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "compiler/compile.h"
#include "compiler/modules/linked_unit.h"

namespace tavrine::compiler {

class deferredBodies;

class moduleLoader {
 public:
  // With `deferred`, a standard module is read from its declarations and
  // its functions' bodies are left to `deferred`.
  moduleLoader(const Cancellation& context, const SourceFiles& files, std::string entry, const ParseStep& parse,
               const EntryHook& hook, deferredBodies* deferred = nullptr);

  // Loads `path`, imported at `span` of `importer` (the entry imports itself
  // with an empty span).
  Expected<void> load(const std::string& path, const phase0::Span& span, bool runtime, const std::string& importer);

  // The units by path and in load order (each after what it imports).
  unitTable units;
  std::vector<linkedUnit*> order;
  std::set<std::string> runtimePaths;
  // The first `macro` declaration met, if any.
  std::optional<std::pair<std::string, phase0::Span>> firstMacro;

 private:
  enum class loadState { loading, loaded };

  Expected<void> loadHere(const std::string& path, const phase0::Span& span, bool runtime, const std::string& importer);
  Expected<void> readForms(linkedUnit& unit, bool runtime);
  Expected<void> resolveUse(linkedUnit& unit, const phase0::Form& form, bool runtime);
  Expected<void> checkDeclarations(linkedUnit& unit);
  void noteMacro(const linkedUnit& unit, const phase0::Form& form);

  const Cancellation& context_;
  const SourceFiles& files_;
  std::string entry_;
  const ParseStep& parse_;
  const EntryHook& hook_;
  deferredBodies* deferred_;
  std::map<std::string, loadState> states_;
  std::vector<std::unique_ptr<linkedUnit>> owned_;
  int depth_ = 0;
};

// The names of an `export` form, or its first fault.
Expected<std::set<std::string>> portableExports(const phase0::Form& form, const std::string& path);

// The phase-1 names a unit declares (its macros and its syntax-phase
// declarations).
std::set<std::string> macroDeclarationNamesForCompiler(const linkedUnit* unit);

// Rebuilds a unit's declarations from its (expanded) forms.
Expected<void> refreshExpandedDeclarations(linkedUnit& unit);

// A form's head is `def`, `const`, `record`, ... and its second term a
// simple name.
bool isNameTerm(const phase0::Term& term);

}  // namespace tavrine::compiler
