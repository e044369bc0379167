/*
 * Loads a locked project by checking the lock against the manifest and the files on disk.
 * LoadWorkspace reads the manifest, the lock, the project's own sources and then the locked
 * snapshots, and checks dependencies once all packages are known. Sources and Paths are filled
 * side by side under the same module paths, so a key in one is also in the other. The first failed
 * check ends the load with an error.
 */
#include "packages/workspace.h"

#include <cstdint>

#include "packages/digest.h"
#include "packages/patterns.h"
#include "packages/source_files.h"
#include "packages/strict_json.h"
#include "packages/vendor.h"
#include "support/files.h"

namespace tavrine::packages {

namespace {

// Snapshot files are ours, written as plain files: a link or anything
// else that is not a regular file is refused, never followed.
Result<std::string> readSnapshotFile(const std::string& path) {
  return files::readRegularFile(path, SIZE_MAX - 1, false);
}

}  // namespace

Result<SourceSet> readListedFiles(const std::string& snapshot, const std::vector<std::string>& files) {
  // The whole list is checked before a file is opened, so a path that climbs out of the snapshot
  // is not read. The strict comparison covers order and duplicates at once: "a.tvn" twice fails
  // because it is not less than itself.
  for (size_t i = 0; i < files.size(); ++i)
    if (!isCleanSourcePath(files[i]) || (i > 0 && !(files[i - 1] < files[i])))
      return fail("locked file list must contain sorted unique .tvn paths");
  SourceSet out;
  for (const std::string& path : files) {
    auto text = readSnapshotFile(snapshot + "/" + path);
    if (!text) return std::unexpected(std::move(text.error()));
    // The list is sorted, so inserting at the end fits each time and needs no search.
    out.emplace_hint(out.end(), path, std::move(*text));
  }
  return out;
}

// The manifest's dependencies go through dependencyVersions first, to compare them in the form the
// lock keeps.
bool equalLockedRoot(const LockedRoot& root, const Manifest& m) {
  return root.Name == m.Name && root.Version == m.Version && root.Entry == m.Entry &&
         root.Dependencies == dependencyVersions(m.Dependencies);
}

Result<LockedWorkspace> LoadWorkspace(const std::string& directory) {
  auto root = files::absolutePath(directory);
  if (!root) return std::unexpected(std::move(root.error()));
  auto manifest = readManifest(*root);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  Lock lock;
  if (auto r = readJSON(files::joinPath(*root, kLockFile), lock); !r)
    return fail(std::string("read ") + kLockFile + ": " + r.error().message + "; run `tavrine package lock`");
  // Checked before the other lock fields are used, as their meaning depends on the version.
  if (lock.Version != 1) return fail("unsupported package lock version " + std::to_string(lock.Version));
  if (!equalLockedRoot(lock.Root, *manifest))
    return fail(std::string(kLockFile) + " does not match " + kManifestFile + "; run `tavrine package lock`");

  auto own = readSourceFiles(*root, manifest->Dependencies);
  if (!own) return std::unexpected(std::move(own.error()));
  if (!own->contains(manifest->Entry)) return fail("package entry " + manifest->Entry + " does not exist");

  LockedWorkspace ws;
  ws.Root = *root;
  ws.Entry = manifest->Entry;
  for (auto& [path, text] : *own) {
    // A project file "pkg/a/x.tvn" would share its module path with file "x.tvn" of package "a". A
    // file "pkg.tvn" is allowed, having no slash after "pkg".
    if (path.starts_with("pkg/")) return fail("root source path " + path + " uses reserved pkg/ namespace");
    ws.Paths.emplace(path, *root + "/" + path);
    ws.Sources.emplace(path, std::move(text));
  }

  // A lock without a package list counts as one with no packages.
  const std::vector<LockedPackage> packages = lock.Packages.value_or(std::vector<LockedPackage>{});
  std::map<std::string, std::string> lockedVersions;
  const std::string snapshots = snapshotsDirectory(*root);
  for (const LockedPackage& p : packages) {
    // Without this, a second package of the same name could overwrite module paths of the first in
    // the maps below.
    if (lockedVersions.contains(p.Name)) return fail("duplicate package " + p.Name + " in lock");
    lockedVersions.emplace(p.Name, p.Version);
    // Must precede the path building below, because the digest becomes a directory name and the
    // name part of a module path.
    if (!IsPackageName(p.Name) || !IsVersion(p.Version) || !IsDigestText(p.Digest))
      return fail("invalid locked package " + p.Name);
    const std::string snapshot = snapshots + "/" + p.Digest;
    auto sources = readListedFiles(snapshot, p.Files);
    if (!sources) return std::unexpected(wrap("locked package " + p.Name, sources.error()));
    // Recomputed from the texts just read, so a changed snapshot file is noticed even if its path
    // is unchanged.
    if (packageDigest(p.Name, p.Version, p.Dependencies, *sources) != p.Digest)
      return fail("locked package " + p.Name + " content digest mismatch");
    for (auto& [path, text] : *sources) {
      const std::string modulePath = "pkg/" + p.Name + "/" + path;
      ws.Paths.insert_or_assign(modulePath, snapshot + "/" + path);
      ws.Sources.insert_or_assign(modulePath, std::move(text));
    }
  }
  // Runs after the loop above has filled lockedVersions. The locked version must equal the
  // manifest's exactly; no ranges are resolved here.
  for (const auto& [name, dep] : manifest->Dependencies) {
    auto it = lockedVersions.find(name);
    if (it == lockedVersions.end() || it->second != dep.Version)
      return fail("root dependency " + name + "@" + dep.Version + " is missing from lock");
  }
  // A second pass, so a package may depend on one listed after it in the lock.
  for (const LockedPackage& p : packages) {
    for (const auto& [name, version] : p.Dependencies) {
      auto it = lockedVersions.find(name);
      if (it == lockedVersions.end() || it->second != version)
        return fail("package " + p.Name + " dependency " + name + "@" + version + " is missing from lock");
    }
  }
  // Moved last, because the checks above still read the manifest.
  ws.Manifest = std::move(*manifest);
  return ws;
}

}  // namespace tavrine::packages
