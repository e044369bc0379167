// The type hierarchy: the protocols a record or variant type implements,
// and the records and variants that implement a protocol.
#include <algorithm>

#include "language/name_model.h"

namespace tavrine::language {

// Stays outside the unnamed namespace: declared inside it, this would name a different function
// with internal linkage.
int64_t resolvableTermOffset(const Term& term);

namespace {

struct relation {
  definition protocol;
  definition concrete;
};

// Rescans the top-level implement forms of every module on each call. Terms 1 and 2 name the
// protocol and the type, hence the minimum of three terms. Both are resolved from the file that
// holds the form, so callers can compare definitions by key instead of by spelling, and a pair is
// dropped unless both kinds fit.
std::vector<relation> protocolImplementationRelations(Project& project) {
  std::vector<relation> out;
  for (const auto& [file, text] : project.files()) {
    const Module* module = project.module(file);
    if (!module) continue;
    for (const Form& form : module->forms) {
      if (form.Head() != "implement" || form.terms.size() < 3) continue;
      definition protocol = resolve(project, file, resolvableTermOffset(form.terms[1]));
      definition type = resolve(project, file, resolvableTermOffset(form.terms[2]));
      if (protocol.kind == "protocol type" && (type.kind == "record type" || type.kind == "variant type"))
        out.push_back(relation{protocol, type});
    }
  }
  return out;
}

// Looks the declaring form up again by name and start offset, because the item's location spans
// the whole form while its selection is only the definition's span. Other kinds, a path without a
// module and a definition with no matching form give nothing.
std::optional<TypeHierarchyItem> typeHierarchyItem(Project& project, const definition& d) {
  if (d.kind != "protocol type" && d.kind != "record type" && d.kind != "variant type") return std::nullopt;
  const Module* module = project.module(d.path);
  if (!module) return std::nullopt;
  for (const Form& form : module->forms) {
    auto decl = declaration(form);
    if (decl && decl->name == d.name && decl->span.start.offset == d.span.start.offset)
      return TypeHierarchyItem{d.name, symbolKind(project, d), Location{d.path, form.span}, d.span};
  }
  return std::nullopt;
}

// Moves the items out, so the table's values must not be used afterwards. The table's key order is
// dropped in favour of name, path and position.
std::vector<TypeHierarchyItem> sortedItems(std::map<std::string, TypeHierarchyItem>& table) {
  std::vector<TypeHierarchyItem> out;
  for (auto& [key, item] : table) out.push_back(std::move(item));
  std::stable_sort(out.begin(), out.end(), [](const TypeHierarchyItem& a, const TypeHierarchyItem& b) {
    if (a.name != b.name) return a.name < b.name;
    if (a.location.path != b.location.path) return a.location.path < b.location.path;
    return a.selection.start.offset < b.selection.start.offset;
  });
  return out;
}

}  // namespace

// A definition of some other kind also ends in nothing, by way of typeHierarchyItem.
std::optional<TypeHierarchyItem> PrepareTypeHierarchy(const Files& files, const std::string& path, int64_t offset) {
  Project project(files);
  definition d = resolve(project, path, offset);
  if (!d.found()) return std::nullopt;
  return typeHierarchyItem(project, d);
}

// Reads the relations from the concrete side. The table is keyed by the protocol's key, so
// repeated implement forms for one pair give a single item.
std::vector<TypeHierarchyItem> TypeSupertypes(const Files& files, const std::string& path, int64_t offset) {
  Project project(files);
  definition d = resolve(project, path, offset);
  if (d.kind != "record type" && d.kind != "variant type") return {};
  std::map<std::string, TypeHierarchyItem> table;
  for (const relation& r : protocolImplementationRelations(project))
    if (r.concrete.key == d.key)
      if (auto item = typeHierarchyItem(project, r.protocol)) table.emplace(r.protocol.key, *item);
  return sortedItems(table);
}

// The same relations read from the protocol's side, with the concrete type's key removing repeats.
// A record or variant at the offset gives an empty list.
std::vector<TypeHierarchyItem> TypeSubtypes(const Files& files, const std::string& path, int64_t offset) {
  Project project(files);
  definition d = resolve(project, path, offset);
  if (d.kind != "protocol type") return {};
  std::map<std::string, TypeHierarchyItem> table;
  for (const relation& r : protocolImplementationRelations(project))
    if (r.protocol.key == d.key)
      if (auto item = typeHierarchyItem(project, r.concrete)) table.emplace(r.concrete.key, *item);
  return sortedItems(table);
}

}  // namespace tavrine::language
