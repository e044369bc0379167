// The values a module's code sees: its own top-level values, the subset it
// exports, and the whole environment of code in the module (its values,
// the hidden module marker, its import aliases and selected names, and one
// capability namespace per capability the application declares).
//
// While the declaration passes run every request builds afresh, so each
// constant sees the constants stored before it. Once `moduleValuesReady` is
// set each module's tables and environment are built at most once: nothing
// they hold changes after the passes (function values carry only names).
// Within the evaluation of one constant nothing changes either, so the
// tables are cached there too and dropped when it ends
// (`SteadyModuleTables`).
#pragma once

#include <memory>
#include <string_view>

#include "check/eval/environment.h"
#include "check/session/session.h"
#include "value/value.h"

namespace tavrine::check {

// A new table of the module's values (only the exported ones when
// `exportedOnly`), which the caller may change.
ValueTable moduleValues(Session& session, std::string_view module, bool exportedOnly);

// The module's exported values as a Dict. Once the session is ready this is
// the one cached Dict of the module, the same object for every caller.
value::Value moduleExports(Session& session, std::string_view module);

// A new environment for code in `module`, which the caller may change.
Env moduleEnv(Session& session, std::string_view module);

// The same environment shared and never changed: cached once the session is
// ready, so a caller that layers its own bindings over it copies nothing.
std::shared_ptr<const Env> sharedModuleEnv(Session& session, std::string_view module);

// Holds the module tables steady while it lives: one constant's evaluation
// builds each table at most once, and the next constant starts afresh.
class SteadyModuleTables {
 public:
  explicit SteadyModuleTables(Session& session);
  ~SteadyModuleTables();
  SteadyModuleTables(const SteadyModuleTables&) = delete;
  SteadyModuleTables& operator=(const SteadyModuleTables&) = delete;

 private:
  Session& session_;
};

}  // namespace tavrine::check
