/*
 * Reads a package manifest, checks it and puts its entry path and registry URLs into normal form.
 * validateManifest changes the record it is given, so later code should use that record and not
 * the raw values. The two helpers at the end reduce the dependency map to what other steps need.
 */
#include "packages/manifest.h"

#include "packages/patterns.h"
#include "packages/registry_url.h"
#include "packages/source_path.h"
#include "packages/strict_json.h"
#include "support/files.h"
#include "support/quote.h"

namespace tavrine::packages {

void describeJson(jsonvalue::Fields& f, Dependency& d) {
  f.add("version", d.Version).add("path", d.Path).add("registry", d.Registry);
}

void describeJson(jsonvalue::Fields& f, Manifest& m) {
  f.add("name", m.Name).add("version", m.Version).add("entry", m.Entry).add("dependencies", m.Dependencies);
}

// Stops at the first fault, by which time the entry and some registries may already have been
// rewritten.
Result<void> validateManifest(Manifest& m) {
  if (!IsPackageName(m.Name))
    return fail("package name " + quote(m.Name) + " must contain at least two lowercase path segments");
  if (!IsVersion(m.Version))
    return fail("package version " + quote(m.Version) + " must be an exact semantic version");
  const auto entry = cleanSourcePath(m.Entry);
  if (!entry) return fail("package entry " + quote(m.Entry) + " must be a relative .tvn path");
  m.Entry = *entry;
  for (auto& [name, dep] : m.Dependencies) {
    if (!IsPackageName(name)) return fail("invalid dependency name " + quote(name));
    if (!IsVersion(dep.Version)) return fail("dependency " + name + " version must be exact");
    // The two tests are equal when both fields are empty and when both are set, so this one
    // comparison refuses both cases.
    if (dep.Path.empty() == dep.Registry.empty())
      return fail("dependency " + name + " must declare exactly one of path or registry");
    if (!dep.Registry.empty()) {
      auto normal = normalizeRegistryURL(dep.Registry);
      if (!normal) return fail("dependency " + name + " " + normal.error().message);
      dep.Registry = *normal;
    } else if (dep.Path.front() == '/') {
      return fail("dependency " + name + " path must be relative");
    }
  }
  return {};
}

Result<Manifest> readManifest(const std::string& directory) {
  Manifest m;
  if (auto r = readJSON(files::joinPath(directory, kManifestFile), m); !r)
    return std::unexpected(wrap(std::string("read ") + kManifestFile, r.error()));
  if (auto r = validateManifest(m); !r) return std::unexpected(std::move(r.error()));
  return m;
}

// Leaves out where each dependency comes from, keeping just its name and exact version.
VersionMap dependencyVersions(const DependencyMap& dependencies) {
  VersionMap out;
  for (const auto& [name, dep] : dependencies) out.emplace(name, dep.Version);
  return out;
}

// Does no sorting itself: the order is the one in which the map iterates.
std::vector<std::string> sortedDependencyNames(const DependencyMap& dependencies) {
  std::vector<std::string> names;
  for (const auto& [name, dep] : dependencies) names.push_back(name);
  return names;
}

}  // namespace tavrine::packages
