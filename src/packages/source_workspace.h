// The source workspace that every road starting from source text loads:
// a locked project when a manifest lies at or above the path, loose
// ".tvn" files below the path's directory otherwise.
#pragma once

#include <map>
#include <string>

#include "support/error.h"

namespace tavrine::packages {

struct SourceWorkspace {
  std::string Root;
  std::string Entry;                           // a module path
  std::map<std::string, std::string> Sources;  // module path to text
};

// A project loads through `LoadWorkspace` (its failures unchanged, never a
// fall-back to loose files) with the manifest's entry, whatever file was
// named. Otherwise a directory is the root with the entry "main.tvn", a
// file's directory the root with the file's name as the entry, and every
// ".tvn" file below the root is read (hidden directories included, links
// to directories not entered, a link named like a source read only when
// its target stays inside the root).
Result<SourceWorkspace> LoadSourceWorkspace(const std::string& path);

// The loose branch alone: the ".tvn" files below the root, by module path.
Result<std::map<std::string, std::string>> readLooseSources(const std::string& root);

}  // namespace tavrine::packages
