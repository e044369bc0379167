// The module-path rule that every loader of source maps shares: a path as a
// caller or an editor writes it, made relative, slash-separated, cleaned and
// ending in ".tvn".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrine::phase0 {

// Backslashes become slashes and white space at both ends goes; an empty or
// absolute path, one that climbs out of its root, and one whose extension is
// not exactly ".tvn" are refused. A last element without an extension gets
// ".tvn".
std::optional<std::string> normalizeModulePath(std::string_view path);

// Joins a relative path to a directory ("" for the root) and cleans the
// result lexically; ".." elements that climb above the root are kept.
std::string joinModulePath(std::string_view directory, std::string_view path);

// The directory part of a module path: "" for a path without a slash.
std::string_view moduleDirectory(std::string_view path);

// The last element of a module path without a final ".tvn".
std::string_view moduleName(std::string_view path);

}  // namespace tavrine::phase0
