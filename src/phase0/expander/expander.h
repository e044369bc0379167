// The macro expander's entry points.
#pragma once

#include <expected>
#include <vector>

#include "phase0/expander/macro_module.h"
#include "phase0/expander/module_unit.h"
#include "phase0/syntax/syntax_tree.h"

namespace tavrine::phase0 {

// Expands the macros of a program's units. Returns the units in the same
// order, each without its `macro` declarations and with its other forms
// expanded (every other field unchanged), or the run's first diagnostic.
// Steps of the expansion are appended to `trace` when it is given.
std::expected<std::vector<moduleUnit>, Diagnostic> expandModuleMacrosTraced(
    std::vector<moduleUnit> units, std::vector<MacroExpansionStep>* trace);

}  // namespace tavrine::phase0
