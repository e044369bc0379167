// Whether the modules a compilation finishes are prepared for running.
// Preparing interns the constants and builds the plans, traits and shared
// vectors an executor reads; a module that is only encoded to a file has no
// use for any of it (none of it is written), and preparing it is about a
// twentieth of a compile. Validation and pruning happen either way.
#pragma once

namespace tavrine::compiler {

// While one is open on a thread, the compilations run on that thread give
// unprepared modules.
class UnpreparedModulesScope {
 public:
  UnpreparedModulesScope();
  ~UnpreparedModulesScope();
  UnpreparedModulesScope(const UnpreparedModulesScope&) = delete;
  UnpreparedModulesScope& operator=(const UnpreparedModulesScope&) = delete;

 private:
  bool saved_;
};

bool modulesPreparedForRunning();

}  // namespace tavrine::compiler
