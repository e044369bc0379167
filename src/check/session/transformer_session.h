// The checking session as the macro expander's transformer session: the
// services every road hands to an expansion run, so that procedural macros
// run their transformers, and rule templates their escapes, on the
// evaluator.
#pragma once

#include <set>
#include <string>

#include "expander/transformer_session.h"

namespace tavrine::check {

class CheckMemory;

using namespace tavrine::expander;

// Builds a run's transformer session with `newSession` over the request's
// units (no sources, no arguments, no application required), sharing the
// run's scope counter and module scopes. The same for every caller; valid
// for the life of the process.
const ExpansionServices& checkingExpansionServices();

// The same for a check with `memory`: a session over standard modules
// alone (none of them at a path among `projectStandardPaths`, the project's
// own files at standard paths) with no constant, which is the same session
// whatever the program, is kept in `memory` when its run ends and taken up
// again by the next run over the same modules, with that run's scope
// counter and module scopes. `memory` outlives the services.
ExpansionServices rememberingExpansionServices(CheckMemory& memory, std::set<std::string, std::less<>> projectStandardPaths);

}  // namespace tavrine::check
