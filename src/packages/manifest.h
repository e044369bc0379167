// The project manifest "tavrine.json": a package's name, exact version,
// entry module and dependencies, each from a directory or a registry.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "jsonvalue/record.h"
#include "support/error.h"

namespace tavrine::packages {

inline constexpr const char* kManifestFile = "tavrine.json";

struct Dependency {
  std::string Version;
  std::string Path;      // relative to the declaring manifest's directory
  std::string Registry;  // normalised when read
};

using DependencyMap = std::map<std::string, Dependency>;
// Dependency name to exact version.
using VersionMap = std::map<std::string, std::string>;

struct Manifest {
  std::string Name;
  std::string Version;
  std::string Entry;  // cleaned when read
  DependencyMap Dependencies;
};

void describeJson(jsonvalue::Fields& f, Dependency& d);
void describeJson(jsonvalue::Fields& f, Manifest& m);

// Reads and validates "tavrine.json" in the directory.
Result<Manifest> readManifest(const std::string& directory);
// The checks of a decoded manifest, in their fixed order; the entry is
// replaced by its cleaned form and registries by their normalised form.
Result<void> validateManifest(Manifest& m);

VersionMap dependencyVersions(const DependencyMap& dependencies);
std::vector<std::string> sortedDependencyNames(const DependencyMap& dependencies);

}  // namespace tavrine::packages
