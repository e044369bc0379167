// The static signature of every builtin: what each argument must be and what
// a call gives. Calls of these are checked like calls of any other callable;
// the collection builtins are refined further by the collection rules.
#pragma once

#include <optional>
#include <string_view>

#include "phase0/builtin_names.h"
#include "check/checker/static_value.h"

namespace tavrine::check {

using namespace tavrine::phase0;

// A Function value whose callable is made afresh; nullopt for a name that is
// no builtin (matched exactly, case-sensitive).
std::optional<staticValue> staticBuiltin(std::string_view name);
staticValue staticBuiltin(BuiltinId id);

}  // namespace tavrine::check
