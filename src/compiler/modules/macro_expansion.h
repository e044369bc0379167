// The hand-off of a program's units to the macro expander and back.
#pragma once

#include <string>
#include <vector>

#include "compiler/modules/module_loader.h"

namespace tavrine::compiler {

// Expands the macros of the loaded units in place (their forms, async sets
// and declarations), appending the recorded expansions to `steps` when it
// is given. The expander is not part of this build: a program that
// declares a macro is refused at that declaration.
Expected<void> expandLoadedUnits(moduleLoader& loader, const std::string& entry,
                                 std::vector<MacroExpansionStep>* steps);

}  // namespace tavrine::compiler
