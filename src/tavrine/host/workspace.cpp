/*
 * Keeps source texts in a map by cleaned path, behind a lock that readers share and writers hold
 * alone. Paths given to the constructor or to a read or change first pass through
 * nativeWorkspacePath, so one file has one key however it was spelled. That happens before the
 * lock is taken; the lookup and the change then share a single hold of it. Readers get copies, so
 * nothing returned points into the map.
 */
#include "tavrine/host/workspace.h"

#include <algorithm>
#include <mutex>

#include "support/slash_path.h"
#include "support/unicode.h"

namespace tavrine::host {

namespace {

Error invalidPath(std::string_view path) { return Error("invalid workspace path: " + std::string(path)); }
Error missing(std::string_view path) { return Error("workspace file does not exist: " + std::string(path)); }

}  // namespace

std::optional<std::string> nativeWorkspacePath(std::string_view path) {
  std::string slashed(path);
  // Done first, so that the tests below need to know only one separator.
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  std::string_view trimmed = unicode::trimSpace(slashed);
  if (trimmed.empty() || trimmed.starts_with('/')) return std::nullopt;
  std::string cleaned = CleanSlashPath(trimmed);
  // After cleaning, a path that climbs out of the root shows it at the front: "a/../../b.tvn"
  // becomes "../b.tvn" and is refused, while "a/../b.tvn" becomes "b.tvn" and is kept.
  if (cleaned == "." || cleaned == ".." || cleaned.starts_with("../")) return std::nullopt;
  std::string_view last = cleaned;
  if (size_t slash = last.rfind('/'); slash != std::string_view::npos) last = last.substr(slash + 1);
  size_t dot = last.rfind('.');
  // The case must match: "main.TVN" is refused.
  if (dot == std::string_view::npos || last.substr(dot) != ".tvn") return std::nullopt;
  // Tested on the cleaned path, so "./std/x.tvn" is refused too.
  if (cleaned.starts_with("std/")) return std::nullopt;
  return cleaned;
}

nativeWorkspace::nativeWorkspace(const SourceMap* sources) {
  if (!sources) return;
  // If two source paths clean to the same one, the later in map order wins: "a.tvn" replaces
  // "./a.tvn".
  for (const auto& [path, text] : *sources)
    if (auto clean = nativeWorkspacePath(path)) files_[*clean] = text;
}

SourceMap nativeWorkspace::workspaceFiles() const {
  std::shared_lock guard(lock_);
  return files_;
}

std::vector<std::string> nativeWorkspace::WorkspacePaths() const {
  std::vector<std::string> paths;
  std::shared_lock guard(lock_);
  paths.reserve(files_.size());
  for (const auto& entry : files_) paths.push_back(entry.first);  // the map keeps byte order
  return paths;
}

Result<std::string> nativeWorkspace::WorkspaceRead(std::string_view path) const {
  auto clean = nativeWorkspacePath(path);
  if (!clean) return std::unexpected(invalidPath(path));
  std::shared_lock guard(lock_);
  auto it = files_.find(*clean);
  if (it == files_.end()) return std::unexpected(missing(*clean));
  // The copy is made before the guard lets go, so a writer cannot change the text halfway through.
  return it->second;
}

Result<void> nativeWorkspace::WorkspaceWrite(std::string_view path, std::string_view text) {
  auto clean = nativeWorkspacePath(path);
  if (!clean) return std::unexpected(invalidPath(path));
  std::unique_lock guard(lock_);
  auto it = files_.find(*clean);
  if (it == files_.end()) return std::unexpected(missing(*clean));
  // Still under the lock of the lookup; releasing it in between would let a delete invalidate the
  // iterator.
  it->second = std::string(text);
  return {};
}

Result<void> nativeWorkspace::WorkspaceCreate(std::string_view path, std::string_view text) {
  auto clean = nativeWorkspacePath(path);
  if (!clean) return std::unexpected(invalidPath(path));
  std::unique_lock guard(lock_);
  // emplace leaves an existing entry alone and reports false, so the test and the insertion are
  // one step.
  if (!files_.emplace(*clean, std::string(text)).second)
    return fail("workspace file already exists: " + *clean);
  return {};
}

Result<void> nativeWorkspace::WorkspaceDelete(std::string_view path) {
  auto clean = nativeWorkspacePath(path);
  if (!clean) return std::unexpected(invalidPath(path));
  std::unique_lock guard(lock_);
  if (files_.erase(*clean) == 0) return std::unexpected(missing(*clean));
  return {};
}

}  // namespace tavrine::host
