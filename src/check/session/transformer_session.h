// The checking session as the macro expander's transformer session: the
// services every road hands to an expansion run, so that procedural macros
// run their transformers, and rule templates their escapes, on the
// evaluator.
#pragma once

#include "expander/transformer_session.h"

namespace tavrine::check {

using namespace tavrine::expander;

// Builds a run's transformer session with `newSession` over the request's
// units (no sources, no arguments, no application required), sharing the
// run's scope counter and module scopes. The same for every caller; valid
// for the life of the process.
const ExpansionServices& checkingExpansionServices();

}  // namespace tavrine::check
