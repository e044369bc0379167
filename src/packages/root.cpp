/*
 * Climbs from a path through its parent directories until one of them holds the manifest.
 */
#include "packages/root.h"

#include <sys/stat.h>

#include "packages/manifest.h"
#include "support/files.h"

namespace tavrine::packages {

std::optional<std::string> FindRoot(std::string_view path) {
  std::string start(path);
  struct stat st {};
  // A file starts the search in its own directory; a path that does not exist is used as given.
  if (::stat(start.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) start = files::dirName(start);
  auto dir = files::absolutePath(start);
  if (!dir) return std::nullopt;
  std::string current = *dir;
  for (;;) {
    if (::lstat(files::joinPath(current, kManifestFile).c_str(), &st) == 0) return current;
    const std::string parent = files::dirName(current);
    // The root directory is its own parent, which ends the climb.
    if (parent == current) return std::nullopt;
    current = parent;
  }
}

}  // namespace tavrine::packages
