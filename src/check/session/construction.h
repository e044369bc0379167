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

#include "check/session/session.h"
#include "expander/module_unit.h"
#include "phase0/syntax/syntax_tree.h"
#include "support/sha256.h"

namespace tavrine::check {

using namespace tavrine::phase0;
using namespace tavrine::expander;

class CheckMemory;  // check_memory.h

struct SessionResult {
  std::unique_ptr<Session> session;   // null exactly when diagnostics are given
  std::vector<Diagnostic> diagnostics;
  // When diagnostics are given: the session the check had made by then, if
  // any, for its caller to tear down once it has answered.
  std::unique_ptr<Session> spent;
};

// `units` come every module after the modules it imports; `entrySpan` is
// the span of the entry's parsed module (used only when an application is
// required and missing). The session keeps `sources` and a copy of
// `arguments`; init receives the arguments. With `memory`, the bodies of
// modules it knows under their keys are not walked again, and the outcomes
// of those walked are kept in it. `digests`,
// when given, are those of `sources`' texts by path, every one of them (the
// caller had them at hand); else they are made here.
SessionResult newSession(std::vector<moduleUnit> units, const Span& entrySpan, std::string_view entry,
                         std::map<std::string, std::string> sources, bool requireApp,
                         const std::vector<std::string>& arguments, CheckMemory* memory = nullptr,
                         const std::map<std::string, sha256::Digest>* digests = nullptr, bool walkPlans = true,
                         const Cancellation* cancel = nullptr);

// The application's entry checks by its surface and, for "gui" and "tui",
// init and the start message; the first failure alone. Construction runs it
// once the declarations and the static checks are through.
std::optional<Diagnostic> checkAndStartApplication(Session& session);

}  // namespace tavrine::check
