#include "llm/validate.h"

#include <vector>

namespace tavrine::llm {

namespace {

// Slash-separated cleaning: repeated slashes collapse, "." elements go,
// each ".." removes the element before it, no trailing slash.
std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> kept;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view element = path.substr(at, end - at);
    at = end + 1;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(element);
      }
      continue;
    }
    kept.push_back(element);
  }
  std::string out;
  out.reserve(path.size() + 1);
  if (rooted) out.push_back('/');
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out.push_back('/');
    out.append(kept[i].data(), kept[i].size());
  }
  if (out.empty()) out.push_back('.');
  return out;
}

}  // namespace

WorkspacePath workspacePath(std::string_view path) {
  WorkspacePath result{cleanPath(path), false};
  if (path.empty() || path.find('\\') != std::string_view::npos || path.front() == '/') return result;
  if (result.cleaned != path) return result;
  const std::string_view p = path;
  if (p == "." || p == ".." || p.starts_with("../") || p.starts_with("std/")) return result;
  const size_t slash = p.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? p : p.substr(slash + 1);
  const size_t dot = last.rfind('.');
  result.acceptable = dot != std::string_view::npos && last.substr(dot) == ".tvn";
  return result;
}

}  // namespace tavrine::llm
