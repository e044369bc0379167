// Highlights: every occurrence in the open file of the symbol under the
// cursor, the declaring one marked "write".
#include "language/name_model.h"

namespace tavrine::language {

std::vector<Highlight> Highlights(const Files& files, const std::string& path, int64_t offset) {
  Project project(files);
  definition d = resolve(project, path, offset);
  std::vector<Highlight> out;
  if (!d.found()) return out;
  // The other files are not searched at all.
  for (const reference& r : referencesTo(project, d, nullptr, &path))
    if (r.location.path == path) out.push_back(Highlight{r.location.span, r.declaration ? "write" : "read"});
  return out;
}

}  // namespace tavrine::language
