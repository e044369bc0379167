// The module-path rule: relative, slash-separated, cleaned, ".tvn".
#include <vector>

#include "compiler/compile.h"

namespace tavrine::compiler {

std::optional<std::string> normalizeModulePath(std::string_view path) {
  if (path.empty() || path.find('\\') != std::string_view::npos || path.front() == '/') return std::nullopt;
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
  if (cleaned.empty() || cleaned == ".." || cleaned.compare(0, 3, "../") == 0) return std::nullopt;
  size_t lastSlash = cleaned.rfind('/');
  size_t dot = cleaned.rfind('.');
  if (dot == std::string::npos || (lastSlash != std::string::npos && dot < lastSlash)) cleaned += ".tvn";
  else if (cleaned.compare(dot, std::string::npos, ".tvn") != 0) return std::nullopt;
  return cleaned;
}

}  // namespace tavrine::compiler
