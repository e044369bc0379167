/*
 * Spells a type's instantiated name from its parameters' bindings, in list order.
 */
#include "phase0/syntax/type_instances.h"

namespace tavrine::phase0 {

std::optional<std::string> instantiateNominalType(std::string_view name, const std::vector<std::string>& typeParams,
                                                  const TypeSubstitution& bindings) {
  std::string out(name);
  // An empty parameter list still yields "name<>".
  out += '<';
  for (size_t i = 0; i < typeParams.size(); ++i) {
    auto it = bindings.find(typeParams[i]);
    // One unbound parameter discards the whole name, never leaving it partial.
    if (it == bindings.end()) return std::nullopt;
    if (i) out += ',';
    out += it->second.String();
  }
  out += '>';
  return out;
}

}  // namespace tavrine::phase0
