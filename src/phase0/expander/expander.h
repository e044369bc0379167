// The macro expander's entry points.
#pragma once

#include <expected>
#include <vector>

#include "phase0/expander/macro_module.h"
#include "phase0/expander/module_unit.h"
#include "phase0/expander/syntax_object.h"
#include "phase0/expander/transformer_session.h"
#include "phase0/syntax/syntax_tree.h"

namespace tavrine::phase0 {

// One expansion run over a program's units. Returns the units in the same
// order, each without its `macro` declarations and with its other forms
// expanded (every other field unchanged), or the run's first diagnostic
// (building a transformer session may report several). Steps of the
// expansion are appended to `trace` when it is given. Without `services`
// (or without their transformer-session builder) a run that declares a
// procedural macro is refused at that declaration.
std::expected<std::vector<moduleUnit>, std::vector<Diagnostic>> expandModuleMacrosTraced(
    std::vector<moduleUnit> units, std::vector<MacroExpansionStep>* trace,
    const ExpansionServices* services = nullptr);

// The same run over the compiler's records: selections "module::name" are
// split at the first "::" (an entry without one is dropped) and joined back
// on the way out. The modules are taken by value so that their forms can be
// moved instead of copied; on failure nothing comes back.
std::expected<std::vector<MacroModule>, std::vector<Diagnostic>> expandPublicMacros(
    std::vector<MacroModule> modules, std::vector<MacroExpansionStep>* trace,
    const ExpansionServices* services = nullptr);

}  // namespace tavrine::phase0
