/*
 * Handles module paths purely as text, without touching a file system. An import starts in
 * importCandidate, which only joins the written path to the importer's directory; the result still
 * has to be normalised before it can serve as a module path. The remaining functions split off or
 * add directories, names and the extension.
 */
#include "phase0/modules/module_path.h"

#include "support/slash_path.h"
#include "support/unicode.h"

namespace tavrine::phase0 {

namespace {

constexpr std::string_view kExtension = ".tvn";

bool endsWithExtension(std::string_view path) {
  // The size test comes first because the subtraction would wrap around on a shorter path.
  return path.size() >= kExtension.size() && path.substr(path.size() - kExtension.size()) == kExtension;
}

}  // namespace

std::optional<std::string> cleanModulePath(std::string_view path) {
  if (path.empty() || path.front() == '/') return std::nullopt;
  std::string cleaned = CleanSlashPath(path);
  // Only a path that climbs out keeps a leading `..`: `a/../b` cleans to `b`, but `a/../../b`
  // cleans to `../b` and is refused.
  if (cleaned == "." || cleaned == ".." || cleaned.starts_with("../")) return std::nullopt;
  size_t lastSlash = cleaned.rfind('/');
  size_t nameStart = lastSlash == std::string::npos ? 0 : lastSlash + 1;
  size_t dot = cleaned.rfind('.');
  // A dot before the name belongs to a directory: in `v1.2/util` the dot is at 2 and the name
  // starts at 5, so the extension is added.
  if (dot == std::string::npos || dot < nameStart) return cleaned + std::string(kExtension);
  // Byte for byte: "a.", "a.txt" and "a.TVN" are all refused.
  if (std::string_view(cleaned).substr(dot) != kExtension) return std::nullopt;
  return cleaned;
}

std::optional<std::string> normalizeModulePath(std::string_view path) {
  std::string slashed(path);
  for (char& c : slashed)
    if (c == '\\') c = '/';
  return cleanModulePath(unicode::trimSpace(slashed));
}

std::string importCandidate(std::string_view importer, std::string_view written) {
  if (written.starts_with("std/") || isPackageImport(written)) return std::string(written);
  size_t slash = importer.rfind('/');
  if (slash == std::string_view::npos) return std::string(written);
  // The slash is kept, so `../c` imported from `a/b.tvn` gives `a/../c`, still uncleaned.
  std::string joined(importer.substr(0, slash + 1));
  joined.append(written);
  return joined;
}

bool isPackageImport(std::string_view written) { return written.starts_with("pkg/"); }

std::string packageEntryPath(std::string_view normalised) {
  std::string_view directory = normalised;
  if (endsWithExtension(directory)) directory.remove_suffix(kExtension.size());
  return std::string(directory) + "/main" + std::string(kExtension);
}

std::string joinModulePath(std::string_view directory, std::string_view path) {
  // Joining to an empty directory would turn `x` into the absolute `/x`.
  if (directory.empty()) return CleanSlashPath(path);
  std::string joined(directory);
  joined += '/';
  joined.append(path);
  return CleanSlashPath(joined);
}

// The result views the caller's characters and must not outlive them.
std::string_view moduleDirectory(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view moduleName(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (endsWithExtension(name)) name.remove_suffix(kExtension.size());
  return name;
}

std::string importAlias(std::string_view written) { return std::string(moduleName(written)); }

}  // namespace tavrine::phase0
