// The loaded and expanded modules of a program as `expand` shows them: the
// driver runs up to qualification and stops with the observation sentinel.
// The compilation ends there, so the observer takes the units' forms and
// the steps instead of copying them.
#include "compiler/compile.h"
#include "compiler/modules/macro_expansion.h"

namespace tavrine::compiler {

Expected<ExpandedFiles> ExpandFilesWithTrace(const std::string& entry, const SourceFiles& files, bool recordSteps) {
  ExpandedFiles seen;
  ExpansionObserver observe = [&](const std::string& path, const std::vector<linkedUnit*>& units,
                                  std::vector<MacroExpansionStep>& steps) -> Expected<void> {
    seen.entry = path;
    seen.steps = std::move(steps);
    for (linkedUnit* unit : units) seen.modules.push_back(takeMacroModule(*unit));
    return std::unexpected(Failure::macroExpansionObserved());
  };
  auto result = compileFilesWithModuleCache(entry, files, {}, parseModuleSource, observe, recordSteps);
  if (result) return std::unexpected(Failure::plain("the expansion observer was not reached"));
  if (result.error().kind() != Failure::Kind::MacroExpansionObserved) return std::unexpected(result.error());
  return seen;
}

}  // namespace tavrine::compiler
