// One expansion run, below both entry points.
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "phase0/expander/macro_module.h"
#include "phase0/expander/module_unit.h"
#include "phase0/expander/transformer_session.h"
#include "phase0/syntax/syntax_tree.h"

namespace tavrine::phase0 {

// The expanded forms of each unit, without its `macro` declarations, or
// nullopt for a unit the run left as it was (no macro in the whole run, and
// no infix). `handedOver[i]`, when given, holds the forms of units[i] other
// than its `macro` declarations, in order (the unit points into it): the
// run takes the list itself instead of copying it.
std::expected<std::vector<std::optional<std::vector<Form>>>, std::vector<Diagnostic>> runExpansion(
    const std::vector<moduleUnit>& units, const std::vector<std::vector<Form>*>& handedOver,
    std::vector<MacroExpansionStep>* trace, const ExpansionServices* services);

}  // namespace tavrine::phase0
