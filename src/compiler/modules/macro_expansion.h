// The hand-off of a program's units to the macro expander and back.
#pragma once

#include <string>
#include <vector>

#include "compiler/modules/module_loader.h"

namespace tavrine::compiler {

// Expands the macros of the loaded units in place: each unit takes the
// expanded forms (without its `macro` declarations), its async set is
// rebuilt from the names it had and its declarations are refreshed. The
// recorded expansions are appended to `steps` when it is given. The first
// expansion diagnostic fails with the path of the module where it arose
// (the entry when it names none), at its line and column.
Expected<void> expandLoadedUnits(moduleLoader& loader, const std::string& entry,
                                 std::vector<MacroExpansionStep>* steps);

// The unit as the expander's record, its forms moved out of it (the unit
// must take forms back before anything reads them again; its form list is
// left empty when the forms are taken as the list the expander gave back).
MacroModule takeMacroModule(linkedUnit& unit);

}  // namespace tavrine::compiler
