/*
 * Builds the tables of names and values that a module's code sees: its own declarations, the map
 * of its exports, and the environment that lays import aliases, selections and host-task
 * namespaces over those declarations. Everything is derived from the session's ordered tables,
 * where a module's entries share a key prefix. Results are kept in three caches on the session,
 * but only while one of two session flags is set; otherwise each call builds afresh.
 * SteadyModuleTables sets one of those flags for its own lifetime and empties the caches around
 * it.
 */
#include "check/session/module_values.h"

#include "check/eval/session_values.h"
#include "check/session/resolution.h"
#include "check/session/session_diagnostic.h"
#include "runtimecontract/host_tasks.h"
#include "value/plain.h"

namespace tavrine::check {

namespace {

// Calls `visit(local, entry)` for each entry of `table` whose key begins with
// `prefix`: the keys of one module sit together in the ordered table.
template <class Table, class Visit>
void forModule(const Table& table, const std::string& prefix, Visit&& visit) {
  // The prefix sorts before any longer key that begins with it, so the scan starts at the first
  // match and may stop at the first miss: with keys "a", "pa", "pb", "q" and prefix "p" it visits
  // "pa" and "pb". The local name is a view into the key, so visitors copy it to keep it.
  for (auto it = table.lower_bound(prefix); it != table.end() && it->first.starts_with(prefix); ++it)
    visit(std::string_view(it->first).substr(prefix.size()), it->second);
}

// A name without the prefix comes back whole, and an empty one stays empty.
std::string localOf(std::string_view qualifiedName, const std::string& prefix) {
  return std::string(qualifiedName.starts_with(prefix) ? qualifiedName.substr(prefix.size()) : qualifiedName);
}

// Entered in this order, so a later kind replaces an earlier entry of the
// same local name: a record a function, a protocol method a record, a case
// any of them.
ValueTable buildModuleValues(const Session& session, std::string_view module, bool exportedOnly) {
  const std::string prefix = qualifiedName(module, "");
  ValueTable table;
  auto keep = [&](std::string_view local) { return !exportedOnly || isExported(session, module, local); };

  forModule(session.constants, prefix, [&](std::string_view local, const value::Value& v) {
    if (keep(local)) table.insert_or_assign(std::string(local), v);
  });
  // A function whose `exported` flag is unset is left out even when `exportedOnly` is false. The
  // module is compared as well, so a matching key alone does not admit an entry.
  forModule(session.functions, prefix, [&](std::string_view local, const function& f) {
    if (f.exported && f.module == module && keep(local))
      table.insert_or_assign(std::string(local), namedFunctionValue(f.name));
  });
  forModule(session.records, prefix, [&](std::string_view local, const recordType& r) {
    if (r.module == module && keep(local)) table.insert_or_assign(std::string(local), recordTypeValue(r.name));
  });
  // The methods are entered, not the protocol itself. Exporting the protocol brings in all its
  // methods; otherwise each method needs an export of its own.
  forModule(session.protocols, prefix, [&](std::string_view, const protocolType& p) {
    if (p.module != module) return;
    bool protocolExported = !exportedOnly || isExported(session, module, p.localName);
    for (const auto& [name, method] : p.methods) {
      std::string local = localOf(method.callName, prefix);
      if (protocolExported || keep(local)) table.insert_or_assign(local, namedFunctionValue(method.callName));
    }
  });
  // A case counts as exported when either it or its variant is.
  forModule(session.constructors, prefix, [&](std::string_view local, const variantCase& c) {
    auto owner = session.constructorTypes.find(std::string(prefix).append(local));
    std::string variant = owner == session.constructorTypes.end() ? std::string() : owner->second;
    if (exportedOnly && !keep(local) && !isExported(session, module, localOf(variant, prefix))) return;
    // A case without a payload is already a finished value; one with a payload is bound as a
    // function under its qualified name.
    value::Value v = c.payloadName.empty() ? variantCaseValue(variant, c.name)
                                           : namedFunctionValue(std::string(prefix).append(local));
    table.insert_or_assign(std::string(local), std::move(v));
  });
  return table;
}

// The reference points into the cache and is dead once `dropCaches` has run.
const ValueTable& cachedValues(Session& session, std::string_view module) {
  auto it = session.moduleValueCache.find(module);
  if (it == session.moduleValueCache.end())
    it = session.moduleValueCache.emplace(std::string(module), buildModuleValues(session, module, false)).first;
  return it->second;
}

const value::Value& cachedExports(Session& session, std::string_view module) {
  auto it = session.moduleExportCache.find(module);
  if (it == session.moduleExportCache.end())
    it = session.moduleExportCache
             .emplace(std::string(module), value::makeMap(buildModuleValues(session, module, true)))
             .first;
  return it->second;
}

// One namespace per host-task family, named by the family's prefix, its
// members the family's tasks: the host-task table is the one list of both.
void addCapabilityNamespaces(const Session& session, ValueTable& table) {
  if (session.app.capabilities.empty()) return;
  for (const runtimecontract::HostTaskFamily& family : runtimecontract::hostTaskFamilies()) {
    if (!session.app.capabilities.count(std::string(family.capability))) continue;
    value::Map::Entries members;
    for (const runtimecontract::HostTask& task : runtimecontract::hostTasks()) {
      if (!task.name.starts_with(family.prefix)) continue;
      // Members go by the part after the prefix, while the function value keeps the full task
      // name.
      members.emplace(std::string(task.name.substr(family.prefix.size())), namedFunctionValue(std::string(task.name)));
    }
    // The namespace name loses the prefix's last character: "abc." would give "abc".
    std::string name(family.prefix.substr(0, family.prefix.size() - 1));
    table.insert_or_assign(std::move(name), value::makeMap(std::move(members)));
  }
}

// Each step writes over what the steps before it bound under the same
// name: an alias hides a value, a selection both, a namespace all three.
ValueTable buildModuleEnvTable(Session& session, std::string_view module) {
  ValueTable table = moduleValues(session, module, false);
  table.insert_or_assign(std::string(kHiddenModule), value::makeString(std::string(module)));
  // An export map is built from the target's own declarations, never from its environment, so
  // import chains are not followed here.
  if (auto imports = session.moduleImports.find(module); imports != session.moduleImports.end()) {
    for (const auto& [alias, target] : imports->second) table.insert_or_assign(alias, moduleExports(session, target));
  }
  if (auto selections = session.moduleSelections.find(module); selections != session.moduleSelections.end()) {
    for (const auto& [name, selection] : selections->second) {
      // Held in a local because `v` points into this map.
      value::Value exported = moduleExports(session, selection.module);
      const value::Value* v = value::asMap(exported)->find(selection.name);
      // A selection with no value among the exports is still bound, to nil, and so still hides an
      // earlier entry of that name.
      table.insert_or_assign(name, v ? *v : value::Value::nil());
    }
  }
  addCapabilityNamespaces(session, table);
  return table;
}

std::shared_ptr<const Env> buildModuleEnv(Session& session, std::string_view module) {
  return std::make_shared<const Env>(std::make_shared<const Env::Table>(buildModuleEnvTable(session, module)));
}

// Either flag is enough to read and fill the caches.
bool cached(const Session& session) { return session.moduleValuesReady || session.moduleTablesSteady; }

// The three go together, since cached environments are built from the other two.
void dropCaches(Session& session) {
  session.moduleValueCache.clear();
  session.moduleExportCache.clear();
  session.moduleEnvCache.clear();
}

}  // namespace

// Emptied before the flag is set, so nothing built from an earlier state of the tables is served.
SteadyModuleTables::SteadyModuleTables(Session& session) : session_(session) {
  dropCaches(session_);
  session_.moduleTablesSteady = true;
}

SteadyModuleTables::~SteadyModuleTables() {
  session_.moduleTablesSteady = false;
  // If `moduleValuesReady` is set, `cached` still holds and the entries stay in use; if not, the
  // tables may change again and the entries would go stale.
  if (!session_.moduleValuesReady) dropCaches(session_);
}

// Returned by value, so callers such as `buildModuleEnvTable` can write into the table without
// altering the cache.
ValueTable moduleValues(Session& session, std::string_view module, bool exportedOnly) {
  if (!cached(session)) return buildModuleValues(session, module, exportedOnly);
  if (!exportedOnly) return cachedValues(session, module);
  return value::asMap(cachedExports(session, module))->entries;
}

value::Value moduleExports(Session& session, std::string_view module) {
  if (!cached(session)) return value::makeMap(buildModuleValues(session, module, true));
  return cachedExports(session, module);
}

// While caching is on, callers share one environment per module, and a holder keeps it alive even
// after the caches are dropped. Otherwise each call makes a separate one.
std::shared_ptr<const Env> sharedModuleEnv(Session& session, std::string_view module) {
  if (!cached(session)) return buildModuleEnv(session, module);
  auto it = session.moduleEnvCache.find(module);
  if (it == session.moduleEnvCache.end())
    it = session.moduleEnvCache.emplace(std::string(module), buildModuleEnv(session, module)).first;
  return it->second;
}

// A copy shares the module's one frozen table.
Env moduleEnv(Session& session, std::string_view module) { return *sharedModuleEnv(session, module); }

}  // namespace tavrine::check
