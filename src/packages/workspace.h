// Loading a locked project: the lock must still describe the manifest and
// every snapshot must give its locked digest. The sources are the
// project's own at their source paths and each package's under
// "pkg/NAME/"; no checkout and no registry is consulted.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "packages/lock.h"
#include "packages/manifest.h"
#include "packages/source_path.h"
#include "support/error.h"

namespace tavrine::packages {

struct LockedWorkspace {
  std::string Root;
  packages::Manifest Manifest;
  std::string Entry;
  std::map<std::string, std::string> Sources;  // module path to text
  std::map<std::string, std::string> Paths;    // module path to absolute file path
};

Result<LockedWorkspace> LoadWorkspace(const std::string& directory);

// The listed files of a snapshot, each read once; nothing else is read.
Result<SourceSet> readListedFiles(const std::string& snapshot, const std::vector<std::string>& files);
bool equalLockedRoot(const LockedRoot& root, const Manifest& manifest);

}  // namespace tavrine::packages
