// Module links: each `use` of a module path as a link from the quoted path
// to the module it names.
#include <algorithm>

#include "language/name_model.h"

namespace tavrine::language {

// Scans the module's own forms, resolves each quoted `use` path against the project's files, and
// returns the links ordered by start offset; a path without text or a module gives an empty list.
std::vector<ModuleLink> ModuleLinks(const Files& files, const std::string& path) {
  Project project(files);
  const std::string* source = project.source(path);
  const Module* module = project.module(path);
  std::vector<ModuleLink> out;
  if (!source || !module) return out;
  for (const Form& form : module->forms) {
    if (form.Head() != "use" || form.terms.size() != 2 || form.terms[1].kind != TermKind::String) continue;
    const Term& written = form.terms[1];
    std::string target = resolveModulePath(project.files(), path, written.text);
    // A `use` that resolves to no known file gets no link, so every target returned has a source.
    if (!project.source(target)) continue;
    int64_t start = written.span.start.offset, end = written.span.end.offset;
    int64_t length = static_cast<int64_t>(source->size());
    if (start >= 0 && start < length && (*source)[start] == '"') ++start;
    // Tested after `start` has moved, so a lone quote gives an empty range, not an inverted one;
    // `"a/b"` at 4 to 9 becomes 5 to 8.
    if (start < end && end <= length && end > 0 && (*source)[end - 1] == '"') --end;
    out.push_back(ModuleLink{offsetSpan(*source, start, end), target});
  }
  std::stable_sort(out.begin(), out.end(), [](const ModuleLink& a, const ModuleLink& b) {
    return a.range.start.offset < b.range.start.offset;
  });
  return out;
}

}  // namespace tavrine::language
