/*
 * Holds the builtin table to its lookup functions and to the separate list of host tasks. Rows are
 * looked up by name and must lead back to their own id, and near misses must find nothing. The
 * host tasks are compared in both directions, and the remaining families are counted, so adding or
 * removing a row means updating a number here.
 */
#include "phase0/builtin_names.h"

#include <gtest/gtest.h>

#include <string>

#include "runtimecontract/host_tasks.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

TEST(BuiltinNames, EveryRowIsFoundByItsName) {
  for (const BuiltinInfo& row : builtinTable()) {
    std::optional<BuiltinId> id = findBuiltin(row.name);
    ASSERT_TRUE(id) << row.name;
    // Two rows sharing a name would fail here, as one lookup cannot return both ids.
    EXPECT_EQ(*id, row.id) << row.name;
  }
}

// Matching is exact: a trailing space, a bare prefix such as "fs." or an extra character is enough
// to miss.
TEST(BuiltinNames, NamespacedNativesAndNearMissesAreNoBuiltins) {
  for (std::string_view name : {"math.max", "llm.digest", "dicts.keys", "syntax.other", "", "Vector", "ok",
                                "+ ", "fs", "fs.", "json", "vector.concat2"})
    EXPECT_FALSE(isBuiltinName(name)) << name;
}

// The host-task rows are the portable host tasks: the same 34 names with
// the same argument counts, so the checker's signatures and the machine's
// tasks cannot drift apart.
TEST(BuiltinNames, HostTaskRowsAreThePortableTasks) {
  int hostRows = 0;
  for (const BuiltinInfo& row : builtinTable()) {
    if (row.family != BuiltinFamily::HostTask) continue;
    ++hostRows;
    const runtimecontract::HostTask* task = runtimecontract::FindHostTask(row.name);
    ASSERT_NE(task, nullptr) << row.name;
    EXPECT_EQ(task->argumentCount, row.arity) << row.name;
  }
  // Together with the lookup above, equal counts rule out a row missing on either side.
  EXPECT_EQ(hostRows, runtimecontract::kHostTaskCount);
  for (const runtimecontract::HostTask& task : runtimecontract::hostTasks()) {
    std::optional<BuiltinId> id = findBuiltin(task.name);
    ASSERT_TRUE(id) << task.name;
    EXPECT_EQ(builtinInfo(*id).family, BuiltinFamily::HostTask);
    EXPECT_TRUE(task.unavailableMessage.ends_with(" unavailable in this host")) << task.name;
  }
}

TEST(BuiltinNames, FamiliesHoldTheCoreHostAndSyntaxNames) {
  int core = 0, syntax = 0;
  for (const BuiltinInfo& row : builtinTable()) {
    if (row.family == BuiltinFamily::Syntax) {
      ++syntax;
      EXPECT_TRUE(row.name.starts_with("syntax.")) << row.name;
    } else if (row.family != BuiltinFamily::HostTask) {
      // Whatever is neither a host task nor syntax counts as core, so a new family would raise
      // this number too.
      ++core;
    }
  }
  EXPECT_EQ(core, 52);
  EXPECT_EQ(syntax, 16);
}

}  // namespace
}  // namespace tavrine::check
