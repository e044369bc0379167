/*
 * Turns names as a module writes them into qualified "module::name" strings, and lists what a
 * module declares and exports. Resolution works on text and the session's import and selection
 * tables alone; it does not check that the resulting name exists. The listing functions go the
 * other way, cutting the module prefix off the qualified keys of the session's tables and then
 * filtering by the export list. The session is only read.
 */
#include "phase0/check/checker/session_services.h"

#include <set>

namespace tavrine::phase0 {
namespace {

constexpr std::string_view kBuiltinTypes[] = {"Any",  "String", "Bool",   "Int",    "Float", "Number", "Function",
                                              "Result", "View", "Views", "Terminal", "Syntax", "Vector", "Dict"};

bool builtinType(std::string_view name) {
  for (std::string_view t : kBuiltinTypes)
    if (t == name) return true;
  return false;
}

// In module "app", a bare "Item" becomes the selected import's "module::name" if there is one,
// else "app::Item". With alias "m" for "lib", "m.Item" becomes "lib::Item". An unknown alias or
// three or more parts leaves the text unchanged.
std::string qualifySimpleName(const Session& session, std::string_view module, std::string_view text,
                              bool keepBuiltinTypes) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() == 1) {
    // Tested before the selections, so a selected import cannot take over a builtin type's name.
    if (keepBuiltinTypes && builtinType(parts[0])) return std::string(text);
    if (auto sel = session.moduleSelections.find(std::string(module)); sel != session.moduleSelections.end())
      if (auto it = sel->second.find(std::string(parts[0])); it != sel->second.end())
        return it->second.module + "::" + it->second.name;
    return std::string(module) + "::" + std::string(parts[0]);
  }
  if (parts.size() == 2)
    if (auto imports = session.moduleImports.find(std::string(module)); imports != session.moduleImports.end())
      if (auto alias = imports->second.find(std::string(parts[0])); alias != imports->second.end())
        return alias->second + "::" + std::string(parts[1]);
  return std::string(text);
}

// Recurses through the arguments, so a Vector of Item in "app" keeps Vector and gets "app::Item"
// inside.
TypeSpec qualifySpec(const Session& session, std::string_view module, const TypeSpec& spec) {
  TypeSpec out{qualifySimpleName(session, module, spec.name, true), {}};
  for (const TypeSpec& a : spec.args) out.args.push_back(qualifySpec(session, module, a));
  return out;
}

bool declaredIn(std::string_view qualified, std::string_view module, std::string& local) {
  // The size test guarantees a non-empty local part and keeps both substr calls in range. For
  // module "app", "app::Item" gives "Item", while "app2::Item" fails at the separator. `local` may
  // be overwritten even when the result is false, as for "app::a::b".
  if (qualified.size() <= module.size() + 2 || !qualified.starts_with(module)) return false;
  if (qualified.substr(module.size(), 2) != "::") return false;
  local = std::string(qualified.substr(module.size() + 2));
  return local.find("::") == std::string::npos;
}

}  // namespace

TypeRef resolveTypeInModule(const Session& session, std::string_view module, const TypeRef& written) {
  if (written.empty()) return {};
  if (auto spec = parseTypeName(written)) return {qualifySpec(session, module, *spec).String()};
  // Text that does not parse as one type name is qualified part by part, keeping the number and
  // order of parts.
  TypeRef out;
  for (const std::string& part : written) out.push_back(qualifySimpleName(session, module, part, true));
  return out;
}

std::string resolveNameInModule(const Session& session, std::string_view module, std::span<const std::string> parts) {
  // Builtin type names get no exception here: a value written "String" in "app" resolves to
  // "app::String" unless selected.
  if (parts.size() == 1) return qualifySimpleName(session, module, parts[0], false);
  if (parts.size() == 2) {
    if (auto imports = session.moduleImports.find(std::string(module)); imports != session.moduleImports.end())
      if (auto alias = imports->second.find(parts[0]); alias != imports->second.end())
        return alias->second + "::" + parts[1];
  }
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '.';
    out += parts[i];
  }
  return out;
}

bool moduleExportsName(const Session& session, std::string_view module, std::string_view name) {
  auto list = session.exportLists.find(std::string(module));
  // A null list counts as no list. The answer is then true even for a name the module does not
  // declare, so callers needing that must check it themselves.
  if (list == session.exportLists.end() || !list->second) return true;
  if (list->second->contains(std::string(name))) return true;
  std::string qualified = std::string(module) + "::" + std::string(name);
  // Constructors and protocol methods are also exported through their owner: listing the variant's
  // or protocol's local name is enough.
  if (auto owner = session.constructorTypes.find(qualified); owner != session.constructorTypes.end()) {
    auto variant = session.variants.find(owner->second);
    return variant != session.variants.end() && list->second->contains(variant->second.localName);
  }
  if (auto method = session.protocolMethods.find(qualified); method != session.protocolMethods.end()) {
    auto protocol = session.protocols.find(method->second.protocolName);
    return protocol != session.protocols.end() && list->second->contains(protocol->second.localName);
  }
  return false;
}

std::vector<std::string> moduleValueNames(const Session& session, std::string_view module) {
  // The set drops a name found in several tables and gives the result a sorted order.
  std::set<std::string> names;
  std::string local;
  for (const auto& [name, fn] : session.functions)
    if (fn.module == module && fn.exported && !fn.localName.starts_with("$test::")) names.insert(fn.localName);
  for (const auto& [name, _] : session.constants)
    if (declaredIn(name, module, local)) names.insert(local);
  for (const auto& [name, _] : session.constructors)
    if (declaredIn(name, module, local)) names.insert(local);
  for (const auto& [name, _] : session.records)
    if (declaredIn(name, module, local)) names.insert(local);
  for (const auto& [name, _] : session.protocolMethods)
    if (declaredIn(name, module, local)) names.insert(local);
  return {names.begin(), names.end()};
}

std::vector<std::string> moduleExportNames(const Session& session, std::string_view module) {
  std::vector<std::string> out;
  for (std::string& name : moduleValueNames(session, module))
    if (moduleExportsName(session, module, name)) out.push_back(std::move(name));
  return out;
}

}  // namespace tavrine::phase0
