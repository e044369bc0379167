// `UpdateLock`: the one operation that looks at dependency sources.
#include <map>
#include <set>

#include "packages/digest.h"
#include "packages/lock.h"
#include "packages/registry_fetch.h"
#include "packages/source_files.h"
#include "packages/vendor.h"
#include "support/files.h"

namespace tavrine::packages {

namespace {

// A dependency whose own dependencies are resolved too. The digest covers name, version,
// dependency versions and sources, and also tells writeVendor which package it is storing.
struct ResolvedPackage {
  Manifest manifest;
  std::string digest;
  SourceSet sources;
  VersionMap dependencies;
};

// Walks the dependency graph depth first and allows one source and one version per package name in
// the whole graph. A name gets its identity when first met, stays in inProgress_ while its
// dependencies are resolved, and then moves to resolved_. After an error the name is left in
// inProgress_, so a Resolver that has failed must not be used again.
class Resolver {
 public:
  explicit Resolver(FetchLimits limits) : limits_(limits) {}

  Result<void> resolveAll(const DependencyMap& dependencies, const std::string& base) {
    for (const auto& [name, dep] : dependencies)
      if (auto r = resolve(name, dep, base); !r) return r;
    return {};
  }

  const std::map<std::string, ResolvedPackage>& resolved() const { return resolved_; }

 private:
  Result<void> resolve(const std::string& name, const Dependency& dep, const std::string& base) {
    // Meeting a name that is still in progress means it depends on itself: for a -> b -> a, the
    // second a ends up here. Testing this before the identity reports a cycle as such, even when
    // it returns by another source.
    if (inProgress_.contains(name)) return fail("package dependency cycle includes " + name);
    std::string identity;
    std::string directory;
    if (!dep.Path.empty()) {
      auto abs = files::absolutePath(files::joinPath(base, dep.Path));
      if (!abs) return std::unexpected(std::move(abs.error()));
      directory = *abs;
      identity = "path:" + directory;
    } else {
      // The version is left out of the identity, so a version conflict gets its own message below.
      identity = "registry:" + dep.Registry;
    }
    if (auto seen = identities_.find(name); seen != identities_.end()) {
      if (seen->second != identity)
        return fail("package " + name + " resolves from both " + seen->second + " and " + identity);
      if (auto done = resolved_.find(name); done != resolved_.end() && done->second.manifest.Version != dep.Version)
        return fail("package " + name + " requires both " + done->second.manifest.Version + " and " + dep.Version);
      // A shared dependency met again with the same source and version needs no second read or
      // download.
      return {};
    }
    identities_.emplace(name, identity);
    inProgress_.insert(name);

    ResolvedPackage package;
    if (!directory.empty()) {
      auto manifest = readManifest(directory);
      if (!manifest) return std::unexpected(wrap("dependency " + name, manifest.error()));
      package.manifest = std::move(*manifest);
    } else {
      auto fetched = fetchRegistryArchive(dep.Registry, name, dep.Version, limits_);
      if (!fetched) return std::unexpected(std::move(fetched.error()));
      const Archive& a = fetched->archive;
      package.manifest.Name = a.Name;
      package.manifest.Version = a.Version;
      package.manifest.Entry = a.Entry;
      // An archive lists only names and versions for its dependencies, so they are looked up in
      // the registry the package itself came from.
      for (const auto& [depName, depVersion] : a.Dependencies.value_or(VersionMap{}))
        package.manifest.Dependencies.emplace(depName, Dependency{depVersion, "", dep.Registry});
      package.sources = std::move(fetched->sources);
    }
    const Manifest& m = package.manifest;
    // A path dependency may hold any manifest, so its name and exact version are compared with
    // what the dependent asked for.
    if (m.Name != name) return fail("dependency " + name + " contains package " + m.Name);
    if (m.Version != dep.Version)
      return fail("dependency " + name + " requires " + dep.Version + " but source declares " + m.Version);
    if (m.Entry != "main.tvn") return fail("dependency " + name + " entry must be main.tvn in package format 1");
    // The directory is the base for relative paths in this package's manifest. It is empty for a
    // registry package, whose dependencies have no Path and so never use the base.
    if (auto r = resolveAll(m.Dependencies, directory); !r) return r;
    if (!directory.empty()) {
      auto sources = readSourceFiles(directory, m.Dependencies);
      if (!sources) return std::unexpected(wrap("dependency " + name, sources.error()));
      package.sources = std::move(*sources);
    }
    if (!package.sources.contains("main.tvn")) return fail("dependency " + name + " does not contain main.tvn");
    package.dependencies = dependencyVersions(m.Dependencies);
    package.digest = packageDigest(name, m.Version, package.dependencies, package.sources);
    // Only now can other dependents reuse the package. Moving it into resolved_ leaves m referring
    // to a moved-from manifest, so m must not be read afterwards.
    inProgress_.erase(name);
    resolved_.emplace(name, std::move(package));
    return {};
  }

  FetchLimits limits_;
  std::map<std::string, std::string> identities_;
  std::set<std::string> inProgress_;
  std::map<std::string, ResolvedPackage> resolved_;
};

}  // namespace

// Resolves the full graph, then writes the vendored sources, and the lock file last. An error on
// the way returns before the lock is written, so a new lock never names a package whose vendoring
// failed.
Result<Lock> updateLockWith(const std::string& directory, const FetchLimits& limits) {
  auto root = files::absolutePath(directory);
  if (!root) return std::unexpected(std::move(root.error()));
  auto manifest = readManifest(*root);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  Resolver resolver(limits);
  if (auto r = resolver.resolveAll(manifest->Dependencies, *root); !r) return std::unexpected(std::move(r.error()));

  Lock lock;
  lock.Version = 1;
  lock.Root = LockedRoot{manifest->Name, manifest->Version, manifest->Entry, dependencyVersions(manifest->Dependencies)};
  // The map is ordered by name, so the lock lists packages in the same order on each run.
  for (const auto& [name, package] : resolver.resolved()) {
    if (auto r = writeVendor(*root, package.digest, package.sources); !r) return std::unexpected(std::move(r.error()));
    // Packages stays unset for a project without dependencies.
    if (!lock.Packages) lock.Packages.emplace();
    lock.Packages->push_back(LockedPackage{name, package.manifest.Version, package.digest, package.dependencies,
                                           sortedFileNames(package.sources)});
  }
  json::Writer w;
  writeLockJSON(w, lock);
  auto text = w.finish();
  if (!text) return std::unexpected(std::move(text.error()));
  if (auto r = writeJSONAtomic(files::joinPath(*root, kLockFile), *text + "\n"); !r)
    return std::unexpected(std::move(r.error()));
  return lock;
}

Result<Lock> UpdateLock(const std::string& directory) { return updateLockWith(directory, FetchLimits{}); }

}  // namespace tavrine::packages
