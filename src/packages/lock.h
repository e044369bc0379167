// The lock file "tavrine.lock": the project's own identity and every
// package of its dependency graph with its content digest and file list.
// It names no directory and no registry, so a build needs neither.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "jsonvalue/record.h"
#include "packages/manifest.h"
#include "support/error.h"
#include "support/json_writer.h"

namespace tavrine::packages {

inline constexpr const char* kLockFile = "tavrine.lock";

struct LockedRoot {
  std::string Name;
  std::string Version;
  std::string Entry;
  VersionMap Dependencies;  // omitted when empty
};

struct LockedPackage {
  std::string Name;
  std::string Version;
  std::string Digest;
  VersionMap Dependencies;         // omitted when empty
  std::vector<std::string> Files;  // source paths in byte order
};

struct Lock {
  int64_t Version = 0;
  LockedRoot Root;
  // Null in the file when the project has no dependencies.
  std::optional<std::vector<LockedPackage>> Packages;
};

void describeJson(jsonvalue::Fields& f, LockedRoot& r);
void describeJson(jsonvalue::Fields& f, LockedPackage& p);
void describeJson(jsonvalue::Fields& f, Lock& l);

void writeLockJSON(json::Writer& w, const Lock& lock);
// A version map as a JSON object, keys in byte order.
void writeVersionMap(json::Writer& w, const VersionMap& versions);

// Replaces the file with the text (written to a temporary file
// ".tavrine-lock-*" beside it, synced, renamed over it); on failure the old
// file stays and no temporary file is left.
Result<void> writeJSONAtomic(const std::string& path, std::string_view text);

// Resolves the project's dependency graph, writes every snapshot and then
// the lock file; gives the lock written.
Result<Lock> UpdateLock(const std::string& directory);
// The same with the registry client's limits given (tests lower them).
struct FetchLimits;
Result<Lock> updateLockWith(const std::string& directory, const FetchLimits& limits);

}  // namespace tavrine::packages
