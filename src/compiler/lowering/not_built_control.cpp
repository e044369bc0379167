// Placeholders of the function and control lowering; each definition moves
// out of this file as its real one lands.
#include <unordered_set>

#include "compiler/function_builder.h"

namespace tavrine::compiler {

// The literal route checks need the server route package.
Expected<void> functionBuilder::checkLiteralRoutes(const std::string&, expressions) { return {}; }

// placeholder for core
std::optional<std::string> validateParameterPattern(std::unordered_set<std::string>& seen,
                                                    const phase0::Term& parameter) {
  using phase0::TermKind;
  if (parameter.kind == TermKind::Path || parameter.kind == TermKind::Annotation) {
    if (!seen.insert(parameter.BindingName()).second) return "duplicate parameter " + parameter.text;
    return std::nullopt;
  }
  if (parameter.kind != TermKind::Vector) return "function parameters must be names or vector patterns";
  if (parameter.items.empty()) return "destructuring parameter cannot be empty";
  for (const auto& item : parameter.items) {
    if (item.kind != TermKind::Path && item.kind != TermKind::Annotation)
      return "destructuring parameters must contain simple names";
    if (!seen.insert(item.BindingName()).second) return "duplicate parameter " + item.text;
  }
  return std::nullopt;
}

}  // namespace tavrine::compiler
