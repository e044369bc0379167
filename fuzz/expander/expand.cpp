// Expands arbitrary text as a one-module program (with the standard modules
// it imports): whatever the reader accepts must expand, or fail with exactly
// one S0010 diagnostic. A crash, a hang, a sanitizer report or any other
// failure is an expander fault.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "expander/expander.h"
#include "phase0/stdmodules/standard_modules.h"
#include "phase0/syntax/reader.h"

namespace {

using namespace tavrine::phase0;
using namespace tavrine::expander;

// The module's forms without `use`, `export` and `syntax`, as the loaders
// hand them over; a `use` of a standard module brings that module along.
void load(const std::string& name, std::shared_ptr<const ParseResult> parsed, bool runtime,
          std::vector<moduleUnit>& units) {
  for (const moduleUnit& u : units)
    if (u.name == name) return;
  moduleUnit unit;
  unit.name = name;
  unit.runtime = runtime;
  unit.storage.push_back(parsed);
  for (const Form& form : parsed->module->forms) {
    const std::string_view head = form.Head();
    if (head == "use" && !form.terms.empty() && form.terms.back().kind == TermKind::String) {
      std::string path = form.terms.back().text;
      if (path.size() < 4 || path.compare(path.size() - 4, 4, ".tvn") != 0) path += ".tvn";
      auto standard = LookupStandardModule(path);
      if (!standard || !standard->parsed) continue;
      const bool syntax = form.terms.size() == 3;
      load(path, std::shared_ptr<const ParseResult>(standard->parsed, [](const ParseResult*) {}), runtime && !syntax,
           units);
      std::string alias = path.substr(path.rfind('/') + 1);
      alias.resize(alias.size() - 4);
      (syntax ? unit.syntaxImports : unit.imports)[alias] = path;
      for (const Form& child : form.children)
        if (child.terms.size() == 1 && child.terms[0].kind == TermKind::Path)
          (syntax ? unit.syntaxSelections : unit.selections)[child.terms[0].text] =
              selectedImport{path, child.terms[0].text, child.terms[0].span};
    } else if (head == "syntax") {
      for (const Form& child : form.children)
        if (child.Head() != "export") unit.syntaxForms.push_back(&child);
    } else if (head != "use" && head != "export") {
      unit.forms.push_back(&form);
    }
  }
  units.push_back(std::move(unit));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = std::make_shared<ParseResult>(Parse(std::string_view(reinterpret_cast<const char*>(data), size)));
  if (!parsed->diagnostics.empty()) return 0;
  std::vector<moduleUnit> units;
  load("main.tvn", parsed, true, units);
  std::vector<MacroExpansionStep> trace;
  auto expanded = expandModuleMacrosTraced(std::move(units), &trace);
  if (expanded) return 0;
  if (expanded.error().size() != 1 || expanded.error().front().code != "S0010") __builtin_trap();
  return 0;
}
