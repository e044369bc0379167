// Collecting a package's sources from disk.
#pragma once

#include <string>

#include "packages/manifest.h"
#include "packages/source_path.h"
#include "support/error.h"

namespace tavrine::packages {

// The ".tvn" files below the package directory, leaving out ".git",
// ".tavrine", ".tavrine-git", "node_modules", "vendor" and the directories
// of the package's own path dependencies that lie inside it.
Result<SourceSet> readSourceFiles(const std::string& directory, const DependencyMap& dependencies);

}  // namespace tavrine::packages
