#include "tavrine/roads/source_workspace.h"

#include <sys/stat.h>

#include <set>
#include <vector>

#include "packages/root.h"
#include "packages/source_walk.h"
#include "packages/source_workspace.h"
#include "phase0/modules/module_path.h"
#include "phase0/syntax/reader.h"
#include "support/files.h"

namespace tavrine::cmd {

std::optional<std::string> findProjectRoot(const std::string& path) { return packages::FindRoot(path); }

Result<bytecode::SourceMap> readLooseSources(const std::string& root) { return packages::readLooseSources(root); }

namespace {

// The `use` forms of a module: at its top level and in its `syntax` blocks.
void collectUses(const phase0::Form& form, std::vector<std::string>& written) {
  if (form.Head() == "use") {
    const phase0::Term& last = form.terms.back();
    if (form.terms.size() >= 2 && last.kind == phase0::TermKind::String) written.push_back(last.text);
  }
}

// The modules a lone script reaches, read from its entry through the
// `use` paths each names, as the compiler resolves them. A file beside the
// script that nothing reaches is never read, so a folder full of unrelated
// files (a temporary directory) costs nothing and none of them can break
// the run; a module that is reached fails as the full walk would. A path
// named nowhere on disk is left out: the compiler reports it as missing.
Result<bytecode::SourceMap> readReachableSources(const std::string& root, const std::string& entry) {
  auto realRoot = packages::resolvedRoot(root);
  if (!realRoot) return std::unexpected(std::move(realRoot.error()));
  bytecode::SourceMap sources;
  std::set<std::string> seen{entry};
  std::vector<std::string> pending{entry};
  while (!pending.empty()) {
    const std::string module = std::move(pending.back());
    pending.pop_back();
    if (module.starts_with("std/") || !module.ends_with(".tvn")) continue;  // embedded, or no source
    const std::string file = files::joinPath(root, module);
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) continue;
    auto text = packages::readSourceFile(file, module, *realRoot);
    if (!text) return std::unexpected(std::move(text.error()));
    // Only the `use` lines are read: each definition's body is held as an
    // image as soon as it is read, so a large module's whole tree never
    // exists at once (it would set the compile's peak, before the compile).
    const phase0::ParseResult parsed = phase0::Parse(*text, phase0::ParseOptions{.holdDefinitions = true});
    sources.emplace(module, std::move(*text));
    if (!parsed.module) continue;
    std::vector<std::string> written;
    for (const phase0::Form& form : parsed.module->forms) {
      collectUses(form, written);
      if (form.Head() == "syntax")
        for (const phase0::Form& child : form.children) collectUses(child, written);
    }
    for (const std::string& w : written) {
      auto target = phase0::normalizeModulePath(phase0::importCandidate(module, w));
      if (!target) continue;
      std::string path = *target;
      if (phase0::isPackageImport(w) && ::lstat(files::joinPath(root, path).c_str(), &st) != 0)
        path = phase0::packageEntryPath(path);
      if (seen.insert(path).second) pending.push_back(std::move(path));
    }
  }
  return sources;
}

}  // namespace

Result<SourceWorkspace> loadSourceWorkspace(const std::string& path) {
  // A lone script (a file outside any project) loads what it reaches.
  struct stat st {};
  if (!findProjectRoot(path) && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    SourceWorkspace ws{files::dirName(path), files::baseName(path), {}};
    auto sources = readReachableSources(ws.root, ws.entry);
    if (!sources) return std::unexpected(std::move(sources.error()));
    ws.sources = std::move(*sources);
    return ws;
  }
  auto ws = packages::LoadSourceWorkspace(path);
  if (!ws) return std::unexpected(std::move(ws.error()));
  return SourceWorkspace{std::move(ws->Root), std::move(ws->Entry), std::move(ws->Sources)};
}

std::string defaultBytecodePath(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  std::string stem = (dot != std::string::npos && dot >= start) ? path.substr(0, dot) : path;
  return stem + ".tvnc";
}

}  // namespace tavrine::cmd
