/*
 * Decides from the text alone whether a path may name a module, without touching the file system.
 */
#include "llm/validate.h"

#include "support/slash_path.h"

namespace tavrine::llm {

WorkspacePath workspacePath(std::string_view path) {
  WorkspacePath result{CleanSlashPath(path), false};
  if (path.empty() || path.find('\\') != std::string_view::npos || path.front() == '/') return result;
  // A path that cleaning would alter is refused, not repaired.
  if (result.cleaned != path) return result;
  const std::string_view p = path;
  if (p == "." || p == ".." || p.starts_with("../") || p.starts_with("std/")) return result;
  const size_t slash = p.rfind('/');
  // Only the last segment's final extension counts: "a/b.tvn" passes, "a.tvn/b" and "b.tvn.txt" do
  // not.
  const std::string_view last = slash == std::string_view::npos ? p : p.substr(slash + 1);
  const size_t dot = last.rfind('.');
  result.acceptable = dot != std::string_view::npos && last.substr(dot) == ".tvn";
  return result;
}

}  // namespace tavrine::llm
