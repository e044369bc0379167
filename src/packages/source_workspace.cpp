/*
 * Chooses between a locked project and loose files, and returns both in the same shape. When
 * FindRoot gives a root, LoadWorkspace decides alone and its error is final; otherwise the path is
 * split into root and entry, and readLooseSources gathers the texts through walkSources. The loose
 * branch does not look the entry up among the sources, so callers must expect that it may be
 * absent.
 */
#include "packages/source_workspace.h"

#include <sys/stat.h>

#include <algorithm>

#include "packages/root.h"
#include "packages/source_walk.h"
#include "packages/workspace.h"
#include "support/files.h"

namespace tavrine::packages {

namespace {

// Compares from the last dot, case-sensitively: "a.b.tvn" matches, "a.tvn.bak" does not.
bool hasSourceExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && name.compare(dot, std::string::npos, ".tvn") == 0;
}

}  // namespace

Result<std::map<std::string, std::string>> readLooseSources(const std::string& root) {
  auto abs = files::absolutePath(root);
  if (!abs) return std::unexpected(std::move(abs.error()));
  std::map<std::string, std::string> sources;
  SourceWalk walk;
  walk.root = *abs;
  walk.skipDirectory = [](const std::string&, const std::string&) { return false; };
  walk.isSource = hasSourceExtension;
  walk.onSource = [&](const std::string& relative, std::string text) -> Result<void> {
    std::string modulePath = relative;
    // Module paths use '/' alone. Should two files end up with one module path, the one visited
    // later replaces the earlier.
    std::replace(modulePath.begin(), modulePath.end(), '\\', '/');
    sources.insert_or_assign(std::move(modulePath), std::move(text));
    return {};
  };
  if (auto r = walkSources(walk); !r) return std::unexpected(std::move(r.error()));
  return sources;
}

Result<SourceWorkspace> LoadSourceWorkspace(const std::string& path) {
  if (auto root = FindRoot(path)) {
    auto locked = LoadWorkspace(*root);
    if (!locked) return std::unexpected(std::move(locked.error()));
    return SourceWorkspace{std::move(locked->Root), std::move(locked->Entry), std::move(locked->Sources)};
  }
  struct stat st {};
  // stat follows links, so a link to a directory is taken as a directory root.
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(files::osError("stat", path, errno));
  SourceWorkspace ws;
  if (S_ISDIR(st.st_mode)) {
    ws.Root = path;
    ws.Entry = "main.tvn";
  } else {
    ws.Root = files::dirName(path);
    ws.Entry = files::baseName(path);
  }
  auto sources = readLooseSources(ws.Root);
  if (!sources) return std::unexpected(std::move(sources.error()));
  ws.Sources = std::move(*sources);
  return ws;
}

}  // namespace tavrine::packages
