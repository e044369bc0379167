// Snapshot directories: ".tavrine/packages/DIGEST" in the project root,
// holding exactly one package's sources. A snapshot appears only through
// a rename of a complete temporary directory, so it is never partial.
#pragma once

#include <string>

#include "packages/source_path.h"
#include "support/error.h"

namespace tavrine::packages {

// ".tavrine/packages" below the root.
std::string snapshotsDirectory(const std::string& root);

// Makes sure the snapshot of the digest holds exactly the sources.
Result<void> writeVendor(const std::string& root, const std::string& digest, const SourceSet& sources);

}  // namespace tavrine::packages
