// The name of an instance of a generic record or variant type, as values
// carry it and the static checker spells it: `Name<A,B>` in the canonical
// notation of type references.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "phase0/syntax/type_reference.h"

namespace tavrine::phase0 {

// `name`, "<", the canonical text of each parameter's binding in
// declaration order joined by ",", and ">"; nullopt when a parameter is
// unbound. An empty parameter list gives "name<>".
std::optional<std::string> instantiateNominalType(std::string_view name, const std::vector<std::string>& typeParams,
                                                  const TypeSubstitution& bindings);

}  // namespace tavrine::phase0
