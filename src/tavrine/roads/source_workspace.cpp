#include "tavrine/roads/source_workspace.h"

#include "packages/root.h"
#include "packages/source_workspace.h"

namespace tavrine::cmd {

std::optional<std::string> findProjectRoot(const std::string& path) { return packages::FindRoot(path); }

Result<bytecode::SourceMap> readLooseSources(const std::string& root) { return packages::readLooseSources(root); }

Result<SourceWorkspace> loadSourceWorkspace(const std::string& path) {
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
