#include "phase0/modules/module_path.h"

#include <vector>

namespace tavrine::phase0 {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Collapses repeated slashes, drops "." and resolves ".." against the
// element before it; leading ".." elements stay.
std::string cleanSlashPath(std::string_view path) {
  std::vector<std::string_view> segments;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view segment = path.substr(start, slash - start);
    if (segment == "..") {
      if (!segments.empty() && segments.back() != "..") segments.pop_back();
      else segments.push_back(segment);
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = slash + 1;
  }
  std::string cleaned;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i) cleaned += '/';
    cleaned.append(segments[i]);
  }
  return cleaned.empty() ? std::string(".") : cleaned;
}

}  // namespace

std::optional<std::string> normalizeModulePath(std::string_view path) {
  std::string slashed(path);
  for (char& c : slashed)
    if (c == '\\') c = '/';
  std::string_view trimmed = slashed;
  while (!trimmed.empty() && isBlank(trimmed.front())) trimmed.remove_prefix(1);
  while (!trimmed.empty() && isBlank(trimmed.back())) trimmed.remove_suffix(1);
  if (trimmed.empty() || trimmed.front() == '/') return std::nullopt;
  std::string cleaned = cleanSlashPath(trimmed);
  if (cleaned == "." || cleaned == ".." || cleaned.starts_with("../")) return std::nullopt;
  size_t lastSlash = cleaned.rfind('/');
  size_t nameStart = lastSlash == std::string::npos ? 0 : lastSlash + 1;
  size_t dot = cleaned.rfind('.');
  if (dot == std::string::npos || dot < nameStart) {
    cleaned += ".tvn";
    return cleaned;
  }
  if (cleaned.compare(dot, std::string::npos, ".tvn") != 0) return std::nullopt;
  return cleaned;
}

std::string joinModulePath(std::string_view directory, std::string_view path) {
  if (directory.empty()) return cleanSlashPath(path);
  std::string joined(directory);
  joined += '/';
  joined.append(path);
  return cleanSlashPath(joined);
}

std::string_view moduleDirectory(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view moduleName(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.ends_with(".tvn")) name.remove_suffix(4);
  return name;
}

}  // namespace tavrine::phase0
