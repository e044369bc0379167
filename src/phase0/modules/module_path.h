// The module-path rule and the import-path steps that both loaders of
// source maps share: the compiler's and the checking session's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrine::phase0 {

// The path as editors and tools write it, made a module path: backslashes
// become slashes and white space at both ends goes, then `cleanModulePath`.
std::optional<std::string> normalizeModulePath(std::string_view path);

// A slash-separated path made a module path: refused when empty, absolute,
// climbing out of its root ("." / ".." / "../..." once cleaned) or with an
// extension other than exactly ".tvn"; a last element without an extension
// gets ".tvn". The compiler takes paths through this directly (it refuses a
// backslash itself).
std::optional<std::string> cleanModulePath(std::string_view path);

// The path a `use` names before normalisation: "std/" and "pkg/" paths as
// written, any other joined to the importing module's directory.
std::string importCandidate(std::string_view importer, std::string_view written);

// Whether a written import path names a package source ("pkg/...").
bool isPackageImport(std::string_view written);

// Where a package import falls back to when the source map lacks the
// normalised path itself: the directory of that name, holding "main.tvn"
// ("pkg/json.tvn" and "pkg/json" both give "pkg/json/main.tvn").
std::string packageEntryPath(std::string_view normalised);

// Joins a relative path to a directory ("" for the root) and cleans the
// result lexically; ".." elements that climb above the root are kept.
std::string joinModulePath(std::string_view directory, std::string_view path);

// The directory part of a module path: "" for a path without a slash.
std::string_view moduleDirectory(std::string_view path);

// The last element of a module path without a final ".tvn".
std::string_view moduleName(std::string_view path);

// The name a module is imported under: the last element of the written
// path, without a final ".tvn".
std::string importAlias(std::string_view written);

}  // namespace tavrine::phase0
