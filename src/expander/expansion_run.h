// One expansion run, below both entry points.
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "expander/macro_module.h"
#include "expander/module_unit.h"
#include "expander/transformer_session.h"
#include "phase0/syntax/syntax_tree.h"

namespace tavrine::expander {

using namespace tavrine::phase0;

struct ExpansionReuse;

// The expanded forms of each unit, without its `macro` declarations, or
// nullopt for a unit the run left as it was (no macro in the whole run, and
// no infix). `handedOver[i]`, when given, holds the forms of units[i] other
// than its `macro` declarations, in order (the unit points into it): the
// run takes the list itself instead of copying it.
//
// With `reuse`, a unit whose earlier expansion is given is not walked: the
// run counts what that expansion counted, in the unit's turn, and leaves
// the unit's entry empty. `reuse->counted` gets what each walked unit's
// expansion counted. A run that reuses gives up (sets `reuse->refused`,
// returns no forms) where the taken-over counts come near a bound of the
// run: there only a walk says where the bound cuts.
std::expected<std::vector<std::optional<std::vector<Form>>>, std::vector<Diagnostic>> runExpansion(
    const std::vector<moduleUnit>& units, const std::vector<std::vector<Form>*>& handedOver,
    std::vector<MacroExpansionStep>* trace, const ExpansionServices* services, ExpansionReuse* reuse = nullptr);

}  // namespace tavrine::expander
