// What the session asks of the application model.
#pragma once

#include <optional>
#include <string_view>

#include "phase0/check/session/session.h"
#include "phase0/syntax/syntax_tree.h"
#include "value/value.h"

namespace tavrine::phase0 {

// Reads one `app` form of module `module` into the session's `app`; one
// "S0006" (or "S0002") diagnostic, without a path, or none.
std::optional<Diagnostic> compileApp(Session& session, const Form& appForm, std::string_view module);

// Applies an update function's result: a Dict or record replaces the model,
// a command is kept pending; anything else is refused.
std::optional<Diagnostic> applyUpdateResult(Session& session, const value::Value& result, const Span& span);

}  // namespace tavrine::phase0
