/*
 * Splits the path at slashes into views of the input, drops or cancels elements on a stack, then
 * joins what is left.
 */
#include "support/slash_path.h"

#include <vector>

namespace tavrine {

std::string CleanSlashPath(std::string_view path) {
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
      // A kept ".." has nothing before it to remove, so another one is added: a/../../b gives
      // ../b, while /a/../../b gives /b.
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

}  // namespace tavrine
