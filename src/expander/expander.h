// The macro expander's entry points.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "expander/macro_module.h"
#include "expander/module_unit.h"
#include "expander/syntax_object.h"
#include "expander/transformer_session.h"
#include "phase0/syntax/syntax_tree.h"

namespace tavrine::expander {

using namespace tavrine::phase0;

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

// What one written top-level form of a module expanded to, for a later run
// to take over where the same text stands under the same macros.
struct ExpandedForm {
  Position origin;  // where the written form began
  std::shared_ptr<const std::vector<Form>> forms;
  // What its walk counted against the run's bounds.
  int64_t invocations = 0;
  int64_t nodes = 0;
  int64_t bytes = 0;
};

// By a written form's key: what the form's text expands to among the
// macros, tables and modules the run around it saw (expansionFormKey).
using ExpandedForms = std::unordered_map<std::string, ExpandedForm>;

// What one module's expansion made, for a later run over the same module
// text and the same imports to take over instead of walking it again.
struct ExpandedModule {
  // The module's forms as expanded, and what they point into.
  std::vector<const Form*> forms;
  std::vector<std::shared_ptr<const void>> storage;
  // What the walk counted against the run's bounds.
  int64_t invocations = 0;
  int64_t nodes = 0;
  int64_t bytes = 0;
  // Whether the run gave hand-written binders their binding ids.
  bool bound = false;
  // Set when the run expanded the module one written form at a time: what
  // each form made, for a run over another text of the module.
  std::shared_ptr<const ExpandedForms> byForm;
  // The run's scope counter as it ended: a run that takes over forms of this
  // one draws its ids above it, so no id of theirs meets one of its own.
  ScopeID nextScope = 0;
};

// By unit index: the earlier expansions to take over (null: walk the unit),
// and, after the run, what the run made of each unit it walked (null for
// the others).
struct ExpansionReuse {
  std::vector<std::shared_ptr<const ExpandedModule>> earlier;
  std::vector<std::shared_ptr<const ExpandedModule>> made;
  // Optional, by unit: its source text (empty for a standard module, whose
  // text is the one built in) and a digest of that text. With both, a
  // walked module is expanded one written form at a time, and a form whose
  // key is among those of `earlierForms[i]` (an expansion of any earlier
  // text of the module) is taken over instead of walked.
  std::vector<std::string_view> texts;
  std::vector<std::string> digests;
  std::vector<std::shared_ptr<const ExpandedModule>> earlierForms;
  // Filled by the run itself.
  std::vector<ExpandedModule> counted;
  std::vector<bool> taken;
  bool refused = false;
  // How many written forms the run walked one at a time, and how many it
  // took over.
  uint64_t formsWalked = 0;
  uint64_t formsTaken = 0;
};

// expandModuleMacrosTraced without a trace, taking over `reuse.earlier`
// where the run can (`reuse.earlier[i]` must come from a run over the same
// text of units[i] and the same texts of everything it imports, at either
// phase); the units come back as a run without them would give them, but
// for the binding ids inside taken-over forms, which only tell binders
// of one module apart.
std::expected<std::vector<moduleUnit>, std::vector<Diagnostic>> expandModuleMacrosReusing(
    std::vector<moduleUnit> units, const ExpansionServices* services, ExpansionReuse& reuse);

// The same run over the compiler's records: selections "module::name" are
// split at the first "::" (an entry without one is dropped) and joined back
// on the way out. The modules are taken by value so that their forms can be
// moved instead of copied; on failure nothing comes back.
std::expected<std::vector<MacroModule>, std::vector<Diagnostic>> expandPublicMacros(
    std::vector<MacroModule> modules, std::vector<MacroExpansionStep>* trace,
    const ExpansionServices* services = nullptr);

}  // namespace tavrine::expander
