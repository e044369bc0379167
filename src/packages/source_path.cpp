/*
 * Defines the one accepted spelling of a source path: relative, with forward slashes, staying
 * inside the package and ending in ".tvn".
 */
#include "packages/source_path.h"

#include <algorithm>

#include "support/files.h"

namespace tavrine::packages {

std::optional<std::string> cleanSourcePath(std::string_view path) {
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7f) return std::nullopt;
  std::string slashed(path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  if (slashed.empty() || slashed.front() == '/') return std::nullopt;
  std::string clean = files::cleanPath(slashed);
  // Checked after cleaning, so that a ".." hidden in the middle of the path is caught too.
  if (clean == "." || clean == ".." || clean.starts_with("../")) return std::nullopt;
  const size_t slash = clean.rfind('/');
  const size_t dot = clean.rfind('.');
  // The dot must belong to the file name: in "a.b/c" it comes before the last slash, so there is
  // no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
  if (clean.compare(dot, std::string::npos, ".tvn") != 0) return std::nullopt;
  return clean;
}

bool isCleanSourcePath(std::string_view path) {
  const auto clean = cleanSourcePath(path);
  return clean && *clean == path;
}

std::vector<std::string> sortedFileNames(const SourceSet& sources) {
  std::vector<std::string> names;
  names.reserve(sources.size());
  for (const auto& [path, text] : sources) names.push_back(path);
  return names;
}

}  // namespace tavrine::packages
