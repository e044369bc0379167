// What the session and the evaluator ask of the application model.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "check/appmodel/view.h"
#include "check/eval/evaluator.h"
#include "check/session/session.h"
#include "phase0/syntax/syntax_tree.h"
#include "value/value.h"

namespace tavrine::check {

using namespace tavrine::phase0;

// --- the app declaration ------------------------------------------------------

// Reads one `app` form of module `module` into the session's `app`; one
// "S0006" (or "S0002") diagnostic, without a path, or none. A rejected form
// leaves the session's record as it was.
std::optional<Diagnostic> compileApp(Session& session, const Form& appForm, std::string_view module);

// --- update results and commands ---------------------------------------------

// Applies an update function's result: a Dict or record replaces the model,
// a command is kept pending; anything else is refused. A refusal changes
// neither the model nor the pending command.
std::optional<Diagnostic> applyUpdateResult(Session& session, const value::Value& result, const Span& span);

// Checks `candidate` as the next model and, when it passes, makes it the
// session's model. `context` ("update" or "command") starts the messages.
std::optional<Diagnostic> replaceModel(Session& session, const value::Value& candidate, const Span& span,
                                       std::string_view context);

// Whether a task (or a command) is the value or sits inside its Dicts,
// Vectors, records or variant payloads.
bool containsTaskValue(const value::Value& v);

// A form headed `command`: the command value, only inside the update function.
EvalResult evalCommand(Session& session, const Form& form, const Env& env);

// The parameter check of an event action bound to event `event` (no "on-").
std::optional<Diagnostic> actionArguments(Session& session, std::string_view event, const Span& span,
                                          const value::Value& action);

// --- views --------------------------------------------------------------------

// A view function's body (or a `match` case's): a View, a ViewSequence or
// whatever a trailing `call` or component line gives.
EvalResult renderBlock(Session& session, std::span<const Form> body, const Env& env);
// One view form.
EvalResult render(Session& session, const Form& form, const Env& env);

// A rendered `canvas` element against the drawing vocabulary; the first
// violation, or none.
std::optional<Diagnostic> validateCanvas(const View& canvas);

// --- terminal screens -----------------------------------------------------------

// The builtins `text`, `glyph` and `cursor`: a drawing value, or a
// diagnostic at `span`.
EvalResult terminalDrawing(std::string_view name, std::span<const value::Value> args, const Span& span);
// A form headed `terminal`: a screen painted with its child drawings.
EvalResult evalTerminal(Session& session, const Form& form, const Env& env);
// A form headed `workspace`: panes and splits composed into one screen.
EvalResult evalWorkspace(Session& session, const Form& form, const Env& env);

}  // namespace tavrine::check
