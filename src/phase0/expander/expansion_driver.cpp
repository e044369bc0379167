#include "phase0/expander/expander.h"

namespace tavrine::phase0 {

// Until macros can be expanded, a unit that declares one is refused at that
// declaration, with the compiler's words; units without macros pass through.
std::expected<std::vector<moduleUnit>, Diagnostic> expandModuleMacrosTraced(
    std::vector<moduleUnit> units, std::vector<MacroExpansionStep>*) {
  for (const moduleUnit& unit : units) {
    for (const Form* form : unit.forms) {
      if (form->Head() != "macro") continue;
      Diagnostic d;
      d.code = "S0010";
      d.path = unit.name;
      d.message = "macros are not supported in this build";
      d.primary = form->span;
      return std::unexpected(std::move(d));
    }
  }
  return units;
}

}  // namespace tavrine::phase0
