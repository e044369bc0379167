#include "tavrine/roads/source_workspace.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <fmt/format.h>

namespace tavrine::cmd {

namespace fs = std::filesystem;

namespace {

bool hasTvnExtension(const fs::path& p) {
  std::string name = p.filename().string();
  auto dot = name.rfind('.');
  return dot != std::string::npos && name.substr(dot) == ".tvn";
}

Result<std::string> readWhole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return fail(fmt::format("open {}: cannot read file", p.string()));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return fail(fmt::format("read {}: cannot read file", p.string()));
  return text.str();
}

bool isInside(const fs::path& root, const fs::path& target) {
  auto r = root.begin();
  auto t = target.begin();
  for (; r != root.end(); ++r, ++t) {
    if (r->empty()) continue;
    if (t == target.end() || *r != *t) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> findProjectRoot(const std::string& path) {
  std::error_code ec;
  fs::path dir = fs::absolute(path, ec);
  if (ec) return std::nullopt;
  if (!fs::is_directory(dir, ec)) dir = dir.parent_path();
  for (;;) {
    if (fs::exists(dir / "tavrine.json", ec)) return dir.string();
    fs::path parent = dir.parent_path();
    if (parent == dir || parent.empty()) return std::nullopt;
    dir = parent;
  }
}

Result<bytecode::SourceMap> readLooseSources(const std::string& rootText) {
  bytecode::SourceMap sources;
  std::error_code ec;
  fs::path root = fs::path(rootText);
  fs::path resolvedRoot = fs::weakly_canonical(root, ec);
  if (ec) return fail(fmt::format("{}: {}", rootText, ec.message()));

  // An explicit stack of directories, each listed in lexical order, keeps
  // the walk iterative however deep the tree is.
  std::vector<fs::path> pending{root};
  while (!pending.empty()) {
    fs::path dir = pending.back();
    pending.pop_back();
    std::vector<fs::directory_entry> entries;
    fs::directory_iterator it(dir, ec);
    if (ec) return fail(fmt::format("open {}: {}", dir.string(), ec.message()));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return fail(fmt::format("read {}: {}", dir.string(), ec.message()));
      entries.push_back(*it);
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    std::vector<fs::path> subdirectories;
    for (const auto& entry : entries) {
      bool link = entry.is_symlink(ec);
      if (!link && entry.is_directory(ec)) {
        subdirectories.push_back(entry.path());
        continue;
      }
      if (!hasTvnExtension(entry.path())) continue;
      // Lexically: resolving links here would name a linked file by its target.
      fs::path relative = entry.path().lexically_relative(root);
      if (relative.empty() || *relative.begin() == "..") return fail(fmt::format("{}: cannot be made relative to {}", entry.path().string(), rootText));
      std::string modulePath = relative.generic_string();
      if (link) {
        fs::path target = fs::weakly_canonical(entry.path(), ec);
        if (ec || !isInside(resolvedRoot, target))
          return fail(fmt::format("source {} is a symbolic link leaving the root", modulePath));
        if (fs::is_directory(target, ec)) continue;
      }
      auto text = readWhole(entry.path());
      if (!text) return std::unexpected(text.error());
      sources[modulePath] = std::move(*text);
    }
    // Push in reverse so that the lexically first directory is walked next.
    for (auto d = subdirectories.rbegin(); d != subdirectories.rend(); ++d) pending.push_back(*d);
  }
  return sources;
}

Result<SourceWorkspace> loadSourceWorkspace(const std::string& path) {
  if (auto project = findProjectRoot(path))
    return fail(fmt::format("{}: projects are not supported in this build", *project));
  std::error_code ec;
  auto status = fs::status(path, ec);
  if (ec) return fail(fmt::format("stat {}: {}", path, ec.message()));
  SourceWorkspace ws;
  fs::path p(path);
  if (fs::is_directory(status)) {
    ws.root = p.string();
    ws.entry = "main.tvn";
  } else {
    ws.root = p.parent_path().empty() ? std::string(".") : p.parent_path().string();
    ws.entry = p.filename().string();
  }
  auto sources = readLooseSources(ws.root);
  if (!sources) return std::unexpected(sources.error());
  ws.sources = std::move(*sources);
  return ws;
}

std::string defaultBytecodePath(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  std::string stem = (dot != std::string::npos && dot >= start) ? path.substr(0, dot) : path;
  return stem + ".tvnc";
}

}  // namespace tavrine::cmd
