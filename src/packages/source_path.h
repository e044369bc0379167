// Source paths: relative, slash-separated, lexically clean, ending in
// ".tvn", neither "." nor ".." and not climbing out with "../", and free of
// control bytes (a NUL would cut the name short at the system interface,
// the others disguise it where it is shown).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrine::packages {

// A package's sources: source path to text, in byte order of paths.
using SourceSet = std::map<std::string, std::string>;

// The cleaned source path, or nullopt when the path breaks the rule.
std::optional<std::string> cleanSourcePath(std::string_view path);
// True when the path is already a source path in its cleaned form.
bool isCleanSourcePath(std::string_view path);

std::vector<std::string> sortedFileNames(const SourceSet& sources);

}  // namespace tavrine::packages
