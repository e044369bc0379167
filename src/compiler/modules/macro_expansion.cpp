#include "compiler/modules/macro_expansion.h"

namespace tavrine::compiler {

Expected<void> expandLoadedUnits(moduleLoader& loader, const std::string&, std::vector<MacroExpansionStep>*) {
  const auto& [path, span] = *loader.firstMacro;
  return std::unexpected<Failure>(sourceError(path, span, "macros are not supported in this build"));
}

}  // namespace tavrine::compiler
