// The loaded and expanded modules of a program as `expand` shows them: the
// driver runs up to qualification and stops with the observation sentinel.
// The compilation ends there, so the observer takes the units' forms and
// the steps instead of copying them.
#include "compiler/compile.h"

namespace tavrine::compiler {

namespace {

std::vector<phase0::Form> taken(const std::vector<phase0::Form*>& forms) {
  std::vector<phase0::Form> out;
  out.reserve(forms.size());
  for (phase0::Form* form : forms) out.push_back(std::move(*form));
  return out;
}

std::map<std::string, std::string> selectionTexts(const std::map<std::string, selectedImport>& selections) {
  std::map<std::string, std::string> out;
  for (const auto& [name, selection] : selections) out[name] = selection.module + "::" + selection.name;
  return out;
}

}  // namespace

Expected<ExpandedFiles> ExpandFilesWithTrace(const std::string& entry, const SourceFiles& files, bool recordSteps) {
  ExpandedFiles seen;
  ExpansionObserver observe = [&](const std::string& path, const std::vector<linkedUnit*>& units,
                                  std::vector<MacroExpansionStep>& steps) -> Expected<void> {
    seen.entry = path;
    seen.steps = std::move(steps);
    for (linkedUnit* unit : units) {
      MacroModule m;
      m.Name = unit->path;
      m.Forms = taken(unit->forms);
      m.Imports = unit->imports;
      m.Selections = selectionTexts(unit->selections);
      m.Exports = unit->exports;
      m.Runtime = unit->runtime;
      m.SyntaxForms = taken(unit->syntaxForms);
      m.SyntaxImports = unit->syntaxImports;
      m.SyntaxSelections = selectionTexts(unit->syntaxSelections);
      m.SyntaxExports = unit->syntaxExports;
      seen.modules.push_back(std::move(m));
    }
    return std::unexpected(Failure::macroExpansionObserved());
  };
  auto result = compileFilesWithModuleCache(entry, files, {}, parseModuleSource, observe, recordSteps);
  if (result) return std::unexpected(Failure::plain("the expansion observer was not reached"));
  if (result.error().kind() != Failure::Kind::MacroExpansionObserved) return std::unexpected(result.error());
  return seen;
}

}  // namespace tavrine::compiler
