// The walk that collects ".tvn" sources below a root, shared by package
// collection and the loading of loose sources: lexical order, symbolic
// links to directories never entered, and a link named like a source
// followed only when its target lies inside the root.
#pragma once

#include <functional>
#include <set>
#include <string>

#include "support/error.h"

namespace tavrine::packages {

struct SourceWalk {
  std::string root;  // absolute, lexically clean
  // Whether a directory below the root (absolute path, its name) is left
  // out with everything under it.
  std::function<bool(const std::string& path, const std::string& name)> skipDirectory;
  // Whether a file of this name is a source.
  std::function<bool(const std::string& name)> isSource;
  // A source found: its slash-separated path relative to the root and its text.
  std::function<Result<void>(const std::string& relative, std::string text)> onSource;
};

Result<void> walkSources(const SourceWalk& walk);

// Reads a file that the walk found (a regular file, or a link to one whose
// target stays inside `realRoot`): "source %s is a symbolic link leaving
// the root" otherwise.
Result<std::string> readSourceFile(const std::string& path, const std::string& relative,
                                   const std::string& realRoot);
// The root with every link resolved, for `readSourceFile`.
Result<std::string> resolvedRoot(const std::string& root);

}  // namespace tavrine::packages
