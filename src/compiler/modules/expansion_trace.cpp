// The loaded and expanded modules of a program as `expand` shows them: the
// driver runs up to qualification and stops with the observation sentinel.
#include "compiler/compile.h"
#include "phase0/syntax/syntax_clone.h"

namespace tavrine::compiler {

namespace {

std::vector<phase0::Form> copies(const std::vector<phase0::Form*>& forms) {
  std::vector<phase0::Form> out;
  out.reserve(forms.size());
  for (const phase0::Form* form : forms) out.push_back(phase0::cloneForm(*form));
  return out;
}

std::map<std::string, std::string> selectionTexts(const std::map<std::string, selectedImport>& selections) {
  std::map<std::string, std::string> out;
  for (const auto& [name, selection] : selections) out[name] = selection.module + "::" + selection.name;
  return out;
}

}  // namespace

Expected<ExpandedFiles> ExpandFilesWithTrace(const std::string& entry, const SourceFiles& files) {
  ExpandedFiles seen;
  ExpansionObserver observe = [&](const std::string& path, const std::vector<linkedUnit*>& units,
                                  const std::vector<MacroExpansionStep>& steps) -> Expected<void> {
    seen.entry = path;
    for (const auto& step : steps) {
      MacroExpansionStep copy;
      copy.Macro = step.Macro;
      copy.Definition = step.Definition;
      copy.Invocation = step.Invocation;
      copy.Depth = step.Depth;
      for (const auto& form : step.Result) copy.Result.push_back(phase0::cloneForm(form));
      seen.steps.push_back(std::move(copy));
    }
    for (const linkedUnit* unit : units) {
      MacroModule m;
      m.Name = unit->path;
      m.Forms = copies(unit->forms);
      m.Imports = unit->imports;
      m.Selections = selectionTexts(unit->selections);
      m.Exports = unit->exports;
      m.Runtime = unit->runtime;
      m.SyntaxForms = copies(unit->syntaxForms);
      m.SyntaxImports = unit->syntaxImports;
      m.SyntaxSelections = selectionTexts(unit->syntaxSelections);
      m.SyntaxExports = unit->syntaxExports;
      seen.modules.push_back(std::move(m));
    }
    return std::unexpected(Failure::macroExpansionObserved());
  };
  auto result = compileFilesWithModuleCache(entry, files, {}, parseModuleSource, observe);
  if (result) return std::unexpected(Failure::plain("the expansion observer was not reached"));
  if (result.error().kind() != Failure::Kind::MacroExpansionObserved) return std::unexpected(result.error());
  return seen;
}

}  // namespace tavrine::compiler
