// The compiler's entry: its module records become units for one run and
// come back with the expanded forms. The records' forms are handed over, so
// the run moves them instead of copying.
#include <deque>

#include "expander/expander.h"
#include "expander/expansion_run.h"

namespace tavrine::expander {

using namespace tavrine::phase0;

namespace {

// "module::name" split at the first "::"; entries without one are dropped.
std::map<std::string, selectedImport> selectionsOf(const std::map<std::string, std::string>& texts) {
  std::map<std::string, selectedImport> out;
  for (const auto& [local, text] : texts) {
    const size_t at = text.find("::");
    if (at == std::string::npos) continue;
    out[local] = selectedImport{text.substr(0, at), text.substr(at + 2), Span{}};
  }
  return out;
}

std::map<std::string, std::string> selectionTexts(const std::map<std::string, selectedImport>& selections) {
  std::map<std::string, std::string> out;
  for (const auto& [local, s] : selections) out[local] = s.module + "::" + s.name;
  return out;
}

}  // namespace

std::expected<std::vector<MacroModule>, std::vector<Diagnostic>> expandPublicMacros(
    std::vector<MacroModule> modules, std::vector<MacroExpansionStep>* trace, const ExpansionServices* services) {
  std::vector<moduleUnit> units(modules.size());
  std::vector<std::vector<Form>*> handedOver(modules.size());
  // The declarations move aside, so the run can take each list whole; the
  // units see the forms in their written order.
  std::deque<Form> declarations;
  for (size_t i = 0; i < modules.size(); ++i) {
    MacroModule& m = modules[i];
    moduleUnit& u = units[i];
    u.name = m.Name;
    std::vector<bool> declaration;
    size_t kept = 0;
    for (Form& f : m.Forms) {
      declaration.push_back(f.Head() == "macro");
      if (declaration.back()) declarations.push_back(std::move(f));
      else if (&m.Forms[kept++] != &f) m.Forms[kept - 1] = std::move(f);
    }
    m.Forms.resize(kept);
    size_t next = 0;
    auto declared = declarations.end() - static_cast<std::ptrdiff_t>(declaration.size() - kept);
    for (bool isDeclaration : declaration) u.forms.push_back(isDeclaration ? &*declared++ : &m.Forms[next++]);
    u.imports = m.Imports;
    u.selections = selectionsOf(m.Selections);
    u.exports = m.Exports;
    u.runtime = m.Runtime;
    for (const Form& f : m.SyntaxForms) u.syntaxForms.push_back(&f);
    u.syntaxImports = m.SyntaxImports;
    u.syntaxSelections = selectionsOf(m.SyntaxSelections);
    u.syntaxExports = m.SyntaxExports;
    handedOver[i] = &m.Forms;
  }
  auto expanded = runExpansion(units, handedOver, trace, services);
  if (!expanded) return std::unexpected(std::move(expanded.error()));
  for (size_t i = 0; i < modules.size(); ++i) {
    if ((*expanded)[i]) modules[i].Forms = std::move(*(*expanded)[i]);
    modules[i].Selections = selectionTexts(units[i].selections);
    modules[i].SyntaxSelections = selectionTexts(units[i].syntaxSelections);
  }
  return modules;
}

}  // namespace tavrine::expander
