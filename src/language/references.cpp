// References and rename: every occurrence of the symbol under an offset
// across the project, and the edits that rename it.
#include <algorithm>

#include "language/name_model.h"
#include "support/quote.h"
#include "support/utf8.h"

namespace tavrine::language {

namespace {

// Orders references by start offset alone, so it suits only lists taken from a single file;
// references that start at the same offset keep their order.
void byStart(std::vector<reference>& refs) {
  std::stable_sort(refs.begin(), refs.end(), [](const reference& a, const reference& b) {
    return a.location.span.start.offset < b.location.span.start.offset;
  });
}

// The span of a type name's last part, as a path's member span is made.
Span lastPartSpan(const typeReference& ref) {
  // An unqualified name has no alias to cut off, so its whole span is the name.
  if (ref.parts.size() < 2) return ref.span;
  const std::string& last = ref.parts.back();
  Span s = ref.span;
  // Counted back from the end of the reference: offsets are in bytes and columns in runes, hence
  // the two different lengths. If a last part of 7 bytes and 5 runes ends at offset 20, column 19,
  // it starts at offset 13, column 14.
  s.start.offset = s.end.offset - static_cast<int32_t>(last.size());
  s.start.line = s.end.line;
  s.start.column = s.end.column - static_cast<int32_t>(utf8::countRunes(last));
  return s;
}

}  // namespace

// The form of the target's key picks the search. Type parameters and locals are read from the
// index of their own module, while fields and other symbols are looked for in each scanned file.
// `onlyIn` narrows just those latter searches. When `cancel` stops the work, the list holds what
// was found so far, so a caller that passes it must not take the result as complete.
std::vector<reference> referencesTo(Project& project, const definition& target, const Cancellation* cancel,
                                    const std::string* onlyIn) {
  auto stopped = [&] { return cancel && cancel->stopped(); };
  // The files searched: every one, or the one asked for when it is there.
  std::vector<const std::string*> scanned;
  auto scan = [&] {
    if (onlyIn) {
      // A path the project cannot read leaves the list empty, and the search then finds nothing.
      if (project.source(*onlyIn)) scanned.push_back(onlyIn);
    } else {
      for (const auto& [path, text] : project.files()) scanned.push_back(&path);
    }
  };
  if (target.key.find("::type-param@") != std::string::npos) {
    const auto& refs = project.typeParameters(target.path).references;
    auto it = refs.find(target.key);
    std::vector<reference> out = it == refs.end() ? std::vector<reference>{} : it->second;
    byStart(out);
    return out;
  }
  if (target.key.find("::local@") != std::string::npos) {
    std::vector<reference> out = project.lexical(target.path).referencesTo(target.key);
    byStart(out);
    return out;
  }
  std::vector<reference> out;
  if (target.kind == "record field") {
    // Fields are written as labels, accesses and body lines: every term is
    // probed.
    scan();
    for (const std::string* each : scanned) {
      if (stopped()) break;
      const std::string& file = *each;
      walkTerms(project.module(file), [&](const Term& term) {
        bool twoParts = term.kind == TermKind::Path && term.parts().size() == 2;
        // A two-part path counts as a field access only from its member onwards, so `p.size`
        // starting at offset 40 is probed at 42; a probe at 40 would ask about `p`.
        int64_t probe = twoParts ? memberSpan(term).start.offset : term.span.start.offset;
        if (auto field = fieldReferenceAt(project, file, probe); field && field->field.key == target.key) {
          bool decl = file == target.path && field->span.start.offset == target.span.start.offset;
          out.push_back(reference{Location{file, field->span}, decl});
        }
      }, cancel);
    }
  } else {
    // Any other symbol is named by a type name or a path whose last part is
    // its name: only those terms are candidates.
    bool typeTarget = target.kind.ends_with(" type");
    scan();
    for (const std::string* each : scanned) {
      if (stopped()) break;
      const std::string& file = *each;
      if (!project.module(file)) continue;
      const nameIndex& names = project.names(file);
      if (typeTarget) {
        for (const auto& [term, ref] : names.typed) {
          // Comparing the last part is cheap and spares resolving type names that cannot match;
          // the key then tells apart types of the same name in different modules.
          if (ref.parts.back() != target.name) continue;
          definition type = resolveType(project, file, ref.parts);
          if (type.found() && type.key == target.key) out.push_back(reference{Location{file, lastPartSpan(ref)}, false});
        }
      }
      auto candidates = names.paths.find(target.name);
      if (candidates == names.paths.end()) continue;
      for (const Term* term : candidates->second) {
        // A shared name is not enough, since a local or another module's symbol may be spelled the
        // same: the term must resolve to the target's own key.
        if (symbolKey(file, project.declaredSpans(file), project.imports(file), project.lexical(file), *term) !=
            target.key)
          continue;
        bool decl = file == target.path && term->span.start.offset == target.span.start.offset &&
                    term->span.end.offset == target.span.end.offset;
        out.push_back(reference{Location{file, memberSpan(*term)}, decl});
      }
    }
  }
  // Within a file the type names were gathered before the paths, so the two runs still have to be
  // put into source order.
  std::stable_sort(out.begin(), out.end(), [](const reference& a, const reference& b) {
    if (a.location.path != b.location.path) return a.location.path < b.location.path;
    return a.location.span.start.offset < b.location.span.start.offset;
  });
  return out;
}

std::vector<Location> References(const Files& files, const std::string& path, int64_t offset,
                                 bool includeDeclaration, const Cancellation* cancel) {
  Project project(files);
  project.readsUntil(cancel);
  definition d = resolve(project, path, offset);
  std::vector<Location> out;
  if (!d.found()) return out;
  for (const reference& r : referencesTo(project, d, cancel))
    if (includeDeclaration || !r.declaration) out.push_back(r.location);
  return out;
}

// Gives the part of the text a rename would replace, with the current name beside it; nothing when
// the offset resolves to no symbol or to one of a standard module, which `Rename` refuses too.
std::optional<RenameRange> RenameTarget(const Files& files, const std::string& path, int64_t offset) {
  Project project(files);
  definition d = resolve(project, path, offset);
  if (!d.found() || d.path.starts_with("std/")) return std::nullopt;
  const Module* module = project.module(path);
  Span span;
  if (const typeParameterOccurrence* o = project.typeParameters(path).at(offset)) {
    span = o->span;
  } else if (auto ref = project.typeReferenceAt(path, offset)) {
    // For `geo.Point` only `Point` is offered, as the alias is a name of its own.
    span = lastPartSpan(*ref);
  } else if (auto field = fieldReferenceAt(project, path, offset)) {
    span = field->span;
  } else if (const Term* term = termAt(module, offset)) {
    // In a path whose head the lexical index knows, an offset up to and including the head's end
    // means the head, and one further on means the name.
    const bool head = project.lexical(path).heads.contains(termKey(*term)) && offset <= headSpan(*term).end.offset;
    span = head ? headSpan(*term) : nameSpan(*term);
  } else {
    return std::nullopt;
  }
  return RenameRange{Location{path, span}, d.name};
}

// All checks come before the first edit is made, so a failure never carries a partial list.
Result<std::vector<Edit>> Rename(const Files& files, const std::string& path, int64_t offset,
                                 const std::string& newName) {
  if (!validName(newName)) return fail(quote(newName) + " is not a valid Tavrine name");
  Project project(files);
  definition d = resolve(project, path, offset);
  if (!d.found()) return fail("symbol cannot be renamed");
  if (d.path.starts_with("std/") || !project.module(d.path)) return fail("standard-library symbols cannot be renamed");
  // The symbol itself is skipped, so renaming to the current name is no clash. With `sameOwner`,
  // two records may each have a field of the new name; without it, any other definition of that
  // name in the module counts.
  auto clash = [&](const Definitions& defs, bool sameOwner) {
    for (const auto& [key, other] : defs)
      if (key != d.key && other.name == newName && (!sameOwner || other.owner == d.owner)) return true;
    return false;
  };
  if (d.key.find("::type-param@") != std::string::npos) {
    if (clash(project.typeParameters(d.path).definitions, true))
      return fail(d.path + " already has a type parameter named " + newName);
  } else if (d.key.find("::local@") != std::string::npos) {
    bool taken = false;
    // Only a binding of the same owner blocks the rename; the same name under another owner does
    // not.
    for (const definition* other : project.lexical(d.path).definitions)
      taken = taken || (other->key != d.key && other->name == newName && other->owner == d.owner);
    if (taken)
      return fail(d.path + " already has a local binding named " + newName);
  } else if (d.kind == "record field") {
    if (clash(project.definitions(d.path), true)) return fail(d.path + " already declares " + newName);
  } else if (clash(project.definitions(d.path), false)) {
    return fail(d.path + " already declares " + newName);
  }
  std::vector<Edit> edits;
  // Declarations are included, and the search runs without a cancellation so that no occurrence is
  // left out. The spans all refer to the text before any edit: whoever applies them one by one
  // must go from the last to the first in each file, or allow for the shift in length.
  for (const reference& r : referencesTo(project, d)) edits.push_back(Edit{r.location.path, r.location.span, newName});
  return edits;
}

}  // namespace tavrine::language
