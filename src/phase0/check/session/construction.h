// Session construction: a loaded module graph in, a registered, checked
// and (for a desktop or terminal application) started session out, or the
// diagnostics that stopped it; never both.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "phase0/check/session/session.h"
#include "phase0/expander/module_unit.h"
#include "phase0/syntax/syntax_tree.h"

namespace tavrine::phase0 {

class CheckMemory;  // check_memory.h

struct SessionResult {
  std::unique_ptr<Session> session;   // null exactly when diagnostics are given
  std::vector<Diagnostic> diagnostics;
};

// `units` come every module after the modules it imports; `entrySpan` is
// the span of the entry's parsed module (used only when an application is
// required and missing). `sources` and `arguments` are copied into the
// session; init receives the arguments. With `memory`, the bodies of
// modules it knows under their keys are not walked again, and the outcomes
// of those walked are kept in it. The session keeps `sources`.
SessionResult newSession(std::vector<moduleUnit> units, const Span& entrySpan, std::string_view entry,
                         std::map<std::string, std::string> sources, bool requireApp,
                         const std::vector<std::string>& arguments, CheckMemory* memory = nullptr);

// The application's entry checks by its surface and, for "gui" and "tui",
// init and the start message; the first failure alone. Construction runs it
// once the declarations and the static checks are through.
std::optional<Diagnostic> checkAndStartApplication(Session& session);

}  // namespace tavrine::phase0
