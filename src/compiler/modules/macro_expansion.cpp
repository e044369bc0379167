/*
 * Hands the loaded units to the macro expander and puts the result back into them. Forms are moved
 * rather than copied: takeMacroModule empties a unit into a record, the expander works on all
 * records at once, and keep stores each returned list in the unit and rebuilds its pointers.
 * Between those two steps a unit's old form pointers lead to moved-from forms and must not be
 * read.
 */
#include "compiler/modules/macro_expansion.h"

#include <set>

#include "expander/expander.h"

namespace tavrine::compiler {

namespace {

// A selection of abs from std/math.tvn becomes the text "std/math.tvn::abs".
std::map<std::string, std::string> selectionTexts(const std::map<std::string, selectedImport>& selections) {
  std::map<std::string, std::string> out;
  for (const auto& [name, selection] : selections) out[name] = selection.module + "::" + selection.name;
  return out;
}

// The unit's forms, moved out of its parse: the unit takes the expanded
// forms back, so nothing reads the husks left behind.
std::vector<phase0::Form> takeForms(const std::vector<phase0::Form*>& forms) {
  std::vector<phase0::Form> out;
  out.reserve(forms.size());
  for (phase0::Form* form : forms) out.push_back(std::move(*form));
  return out;
}

// The list is moved into the unit before any address is taken. Adding to the end of a deque leaves
// its earlier elements in place, so pointers into lists kept before remain valid.
std::vector<phase0::Form*> keep(linkedUnit& unit, std::vector<phase0::Form>& forms) {
  std::vector<phase0::Form>& kept = unit.expandedForms.emplace_back(std::move(forms));
  std::vector<phase0::Form*> out;
  out.reserve(kept.size());
  for (phase0::Form& form : kept) out.push_back(&form);
  return out;
}

}  // namespace

// Forms the expander gave back, still the one list they came in, are taken
// as that list; others are moved out one by one.
std::vector<phase0::Form> takeUnitForms(linkedUnit& unit, std::vector<phase0::Form*>& forms) {
  if (!forms.empty())
    for (std::vector<phase0::Form>& list : unit.expandedForms) {
      // The first address and the length pick the candidate list; the loop below then checks that
      // every pointer is still in its place.
      if (list.empty() || forms.front() != list.data() || list.size() != forms.size()) continue;
      bool whole = true;
      for (size_t i = 0; whole && i < list.size(); ++i) whole = forms[i] == &list[i];
      if (!whole) break;
      // The pointers are dropped because their forms now belong to the returned list.
      forms.clear();
      return std::move(list);
    }
  return takeForms(forms);
}

MacroModule takeMacroModule(linkedUnit& unit) {
  MacroModule m;
  m.Name = unit.path;
  m.Forms = takeUnitForms(unit, unit.forms);
  m.Imports = unit.imports;
  m.Selections = selectionTexts(unit.selections);
  m.Exports = unit.exports;
  m.Runtime = unit.runtime;
  m.SyntaxForms = takeUnitForms(unit, unit.syntaxForms);
  m.SyntaxImports = unit.syntaxImports;
  m.SyntaxSelections = selectionTexts(unit.syntaxSelections);
  m.SyntaxExports = unit.syntaxExports;
  return m;
}

Expected<void> expandLoadedUnits(moduleLoader& loader, const std::string& entry, std::vector<MacroExpansionStep>* steps) {
  std::vector<MacroModule> modules;
  // Async forms are remembered by name, since their addresses do not survive expansion. The names
  // must be gathered before takeMacroModule moves the forms away.
  std::vector<std::set<std::string>> asyncNames;
  modules.reserve(loader.order.size());
  for (linkedUnit* unit : loader.order) {
    std::set<std::string>& names = asyncNames.emplace_back();
    for (const phase0::Form* form : unit->asyncForms)
      if (form->terms.size() >= 2) names.insert(form->terms[1].text);
    modules.push_back(takeMacroModule(*unit));
  }
  auto expanded = expander::expandPublicMacros(std::move(modules), steps);
  if (!expanded) {
    // Reported in the module where it arose, at its line and column there.
    const phase0::Diagnostic& d = expanded.error().front();
    return std::unexpected<Failure>(sourceError(d.path.empty() ? entry : d.path, d.primary, d.message));
  }
  // Results are matched to units by position, the order in which the records were pushed.
  for (size_t i = 0; i < loader.order.size(); ++i) {
    linkedUnit& unit = *loader.order[i];
    MacroModule& m = (*expanded)[i];
    unit.forms = keep(unit, m.Forms);
    unit.syntaxForms = keep(unit, m.SyntaxForms);
    unit.asyncForms.clear();
    for (const phase0::Form* form : unit.forms)
      if (form->Head() == "def" && form->terms.size() >= 2 && asyncNames[i].count(form->terms[1].text))
        unit.asyncForms.insert(form);
    if (auto refreshed = refreshExpandedDeclarations(unit); !refreshed) return refreshed;
  }
  return {};
}

}  // namespace tavrine::compiler
