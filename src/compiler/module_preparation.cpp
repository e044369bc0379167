/*
 * Keeps a per-thread flag, on by default, which a scope turns off and later restores, so scopes
 * can nest.
 */
#include "compiler/module_preparation.h"

namespace tavrine::compiler {

namespace {
thread_local bool prepareModules = true;
}  // namespace

UnpreparedModulesScope::UnpreparedModulesScope() : saved_(prepareModules) { prepareModules = false; }
UnpreparedModulesScope::~UnpreparedModulesScope() { prepareModules = saved_; }

bool modulesPreparedForRunning() { return prepareModules; }

}  // namespace tavrine::compiler
