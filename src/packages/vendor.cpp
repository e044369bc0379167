#include "packages/vendor.h"

#include <sys/stat.h>

#include <cerrno>

#include "packages/source_files.h"
#include "support/files.h"

namespace tavrine::packages {

namespace {

// Writes every source below the fresh temporary directory. Paths are
// checked again here, whatever their origin (an archive's names included):
// only clean relative paths are written, each as a new file that no link
// can redirect.
Result<void> writeSnapshotFiles(const std::string& dir, const SourceSet& sources) {
  for (const auto& [path, text] : sources) {
    if (!isCleanSourcePath(path)) return fail("invalid source path " + path);
    const std::string file = dir + "/" + path;
    size_t slash = path.find('/');
    while (slash != std::string::npos) {
      const std::string parent = dir + "/" + path.substr(0, slash);
      if (::mkdir(parent.c_str(), 0755) == 0) {
        if (::chmod(parent.c_str(), 0755) != 0) return std::unexpected(files::osError("chmod", parent, errno));
      } else if (errno != EEXIST) {
        return std::unexpected(files::osError("mkdir", parent, errno));
      }
      slash = path.find('/', slash + 1);
    }
    if (auto r = files::writeNewFile(file, text, 0644); !r) return r;
  }
  return {};
}

}  // namespace

std::string snapshotsDirectory(const std::string& root) { return files::joinPath(root, ".tavrine/packages"); }

namespace {

// ".tavrine" and its "packages", where they exist, are directories of the
// project's own: snapshots are never written through a link that may leave
// the project.
Result<void> refuseLinkedStore(const std::string& root) {
  for (const std::string& dir : {files::joinPath(root, ".tavrine"), snapshotsDirectory(root)}) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
      if (errno == ENOENT) return {};
      return std::unexpected(files::osError("lstat", dir, errno));
    }
    if (!S_ISDIR(st.st_mode)) return fail("package store is not a real directory");
  }
  return {};
}

}  // namespace

Result<void> writeVendor(const std::string& root, const std::string& digest, const SourceSet& sources) {
  const std::string packagesDir = snapshotsDirectory(root);
  const std::string target = packagesDir + "/" + digest;
  if (auto r = refuseLinkedStore(root); !r) return r;
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0) {
    auto existing = readSourceFiles(target, {});
    if (!existing) return std::unexpected(wrap("read vendored snapshot " + digest, existing.error()));
    if (*existing == sources) return {};
    return fail("vendored snapshot " + digest + " is corrupt; remove " + target + " and relock");
  }
  if (errno != ENOENT) return std::unexpected(files::osError("lstat", target, errno));

  if (auto r = files::makeDirectories(packagesDir, 0755); !r) return r;
  if (auto r = refuseLinkedStore(root); !r) return r;
  auto temp = files::makeTempDirectory(packagesDir, ".pending-");
  if (!temp) return std::unexpected(std::move(temp.error()));
  if (auto r = writeSnapshotFiles(*temp, sources); !r) {
    files::removeAll(*temp);
    return r;
  }
  const int e = files::renameNoReplace(*temp, target);
  files::removeAll(*temp);
  if (e == 0) return {};
  // Another lock operation may have finished the same snapshot first.
  if (::lstat(target.c_str(), &st) == 0) return {};
  return std::unexpected(files::osError("rename", *temp, e));
}

}  // namespace tavrine::packages
