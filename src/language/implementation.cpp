// Implementations: for a record or variant type the places where a
// protocol is implemented for it, for a protocol where it is implemented,
// for a protocol method its definitions inside those implementations.
#include <algorithm>
#include <set>

#include "language/name_model.h"

namespace tavrine::language {

// For a two-part path such as `p.Show` the term's start lies on the qualifier `p`, so the member's
// start is returned and resolve looks at `Show`. Any other term is resolved at its own start.
int64_t resolvableTermOffset(const Term& term) {
  if (term.kind == TermKind::Path && term.parts().size() == 2) return memberSpan(term).start.offset;
  return term.span.start.offset;
}

std::vector<Location> Implementations(const Files& files, const std::string& path, int64_t offset) {
  Project project(files);
  definition d = resolve(project, path, offset);
  std::vector<Location> out;
  if (!d.found()) return out;
  // At most one of the two keys is set, and an empty key switches its check off in the loop below.
  // `method` is filled only together with `protocolKey`, which then holds the protocol that owns
  // the method.
  std::string typeKey, protocolKey, method;
  if (d.kind == "record type" || d.kind == "variant type") typeKey = d.key;
  else if (d.kind == "protocol type") protocolKey = d.key;
  else if (d.kind == "protocol method") protocolKey = d.owner, method = d.name;
  else return out;
  // Offsets are only unique within one file, so the file name is part of the entry; a repeated
  // place is dropped and the first one kept.
  std::set<std::tuple<std::string, int32_t, int32_t>> seen;
  auto add = [&](const std::string& file, const Span& span) {
    if (seen.emplace(file, span.start.offset, span.end.offset).second) out.push_back(Location{file, span});
  };
  for (const auto& [file, text] : project.files()) {
    const Module* module = project.module(file);
    if (!module) continue;
    for (const Form& form : module->forms) {
      // The code reads the protocol from term 1 and the type from term 2, so a form with fewer
      // than three terms is skipped before either is indexed.
      if (form.Head() != "implement" || form.terms.size() < 3) continue;
      if (!protocolKey.empty()) {
        // The name is resolved from the file that holds the form and compared by key, not by text,
        // so differently written names of one protocol still match.
        definition protocol = resolve(project, file, resolvableTermOffset(form.terms[1]));
        if (protocol.found() && protocol.key == protocolKey) {
          // Without a method the protocol's name in the form is the result; with one, only child
          // forms whose first term is a path of exactly that text count.
          if (method.empty()) {
            add(file, nameSpan(form.terms[1]));
          } else {
            for (const Form& child : form.children)
              if (!child.terms.empty() && child.terms[0].kind == TermKind::Path && child.terms[0].text == method)
                add(file, nameSpan(child.terms[0]));
          }
        }
      }
      if (!typeKey.empty()) {
        definition type = resolve(project, file, resolvableTermOffset(form.terms[2]));
        if (type.found() && type.key == typeKey) add(file, nameSpan(form.terms[2]));
      }
    }
  }
  // Results are ordered by path, then by start offset, so they do not depend on the order in which
  // the project lists its files.
  std::stable_sort(out.begin(), out.end(), [](const Location& a, const Location& b) {
    if (a.path != b.path) return a.path < b.path;
    return a.span.start.offset < b.span.start.offset;
  });
  return out;
}

}  // namespace tavrine::language
