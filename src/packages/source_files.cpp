/*
 * Collects a package's sources from disk by giving walkSources three callbacks: which directories
 * to skip, which names are sources, and what to do with each text. Nested path dependencies are
 * left out because they are packages of their own.
 */
#include "packages/source_files.h"

#include <array>
#include <set>

#include "packages/source_walk.h"
#include "support/files.h"

namespace tavrine::packages {

namespace {

constexpr std::array<std::string_view, 5> kSkippedNames = {".git", ".tavrine", ".tavrine-git",
                                                           "node_modules", "vendor"};

}  // namespace

Result<SourceSet> readSourceFiles(const std::string& directory, const DependencyMap& dependencies) {
  auto root = files::absolutePath(directory);
  if (!root) return std::unexpected(std::move(root.error()));
  std::set<std::string> nested;
  for (const auto& [name, dep] : dependencies) {
    if (dep.Path.empty()) continue;
    auto dir = files::absolutePath(files::joinPath(*root, dep.Path));
    if (!dir) return std::unexpected(std::move(dir.error()));
    // The added slash keeps the test to whole path parts: with root "/p", "/p/lib" is nested but
    // "/pq" is not. The root "/" already ends in one.
    if (*dir != *root && dir->starts_with(*root + (*root == "/" ? "" : "/"))) nested.insert(*dir);
  }
  SourceSet sources;
  SourceWalk walk;
  walk.root = *root;
  walk.skipDirectory = [&](const std::string& path, const std::string& name) {
    if (nested.contains(path)) return true;
    // Compared by bare name, so these directories are skipped wherever skipDirectory is asked
    // about them, not just at the top.
    for (std::string_view skipped : kSkippedNames)
      if (name == skipped) return true;
    return false;
  };
  walk.isSource = [](const std::string& name) { return name.ends_with(".tvn"); };
  walk.onSource = [&](const std::string& relative, std::string text) -> Result<void> {
    auto clean = cleanSourcePath(relative);
    if (!clean) return fail("invalid source path " + relative);
    sources.insert_or_assign(*clean, std::move(text));
    return {};
  };
  if (auto r = walkSources(walk); !r) return std::unexpected(std::move(r.error()));
  return sources;
}

}  // namespace tavrine::packages
