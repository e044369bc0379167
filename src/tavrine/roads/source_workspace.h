// The source workspace of every road that starts from source text: a root
// directory, the entry module's path and every ".tvn" file under the root
// by module path.
#pragma once

#include <optional>
#include <string>

#include "bytecode/module.h"
#include "support/error.h"

namespace tavrine::cmd {

struct SourceWorkspace {
  std::string root;   // absolute when the caller passed an absolute path
  std::string entry;  // module path of the entry module
  bytecode::SourceMap sources;
};

// A directory means its "main.tvn" and every ".tvn" file below it; a file
// outside any project (a lone script) means itself and the modules its
// `use` paths reach, so unrelated files beside it are never read. A path
// inside a project (a "tavrine.json" at or above it) loads the locked
// project, with the manifest's entry, and never falls back to loose files.
Result<SourceWorkspace> loadSourceWorkspace(const std::string& path);

// The nearest directory at or above `path` that holds "tavrine.json".
std::optional<std::string> findProjectRoot(const std::string& path);

// Every ".tvn" file under `root` by its slash-separated path relative to
// the root, walked in lexical order. Symbolic links to directories are not
// followed; a linked ".tvn" file is read only when its target lies inside
// the root.
Result<bytecode::SourceMap> readLooseSources(const std::string& root);

// The default output of `compile`: the path without its extension, plus
// ".tvnc".
std::string defaultBytecodePath(const std::string& path);

}  // namespace tavrine::cmd
