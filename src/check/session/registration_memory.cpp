/*
 * Saves what the first two declaration passes entered in a session for one module, and puts it
 * back into a later session. Keeping copies each table's entries under the module's prefix into a
 * registration shared as const, estimates its size and hands it to a bounded cache; finding
 * returns it only while the module's forms, imports and selections still match. The enter
 * functions then copy the entries into the new session, types and functions separately to match
 * the two passes. A second memory, tied to one text describing the declared types, remembers
 * weakly which registrations passed type validation. One mutex guards both, while the costly
 * copying and comparing happen outside it.
 */
#include "check/session/registration_memory.h"
#include "phase0/declaration_heads.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace tavrine::check {

using namespace tavrine::phase0;
using namespace tavrine::expander;

namespace {

// Counts only a heap buffer: a string with a capacity of 15 or less is taken to sit inside its own
// object and adds nothing. A capacity of 30 gives 31, the extra byte being the terminating null.
size_t textBytes(const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; }

size_t typeBytes(const TypeRef& type) {
  // Capacity rather than size, since reserved slots take memory even while unused.
  size_t n = type.capacity() * sizeof(std::string);
  for (const std::string& part : type) n += textBytes(part);
  return n;
}

size_t namesBytes(const std::vector<std::string>& names) {
  size_t n = names.capacity() * sizeof(std::string);
  for (const std::string& name : names) n += textBytes(name);
  return n;
}

// A map node's own cost beside its key and value.
constexpr size_t kNode = 48;

size_t methodBytes(const protocolMethod& m) {
  size_t n = sizeof m + textBytes(m.name) + textBytes(m.callName) + textBytes(m.protocolName) + typeBytes(m.returnType);
  for (const TypeRef& t : m.paramTypes) n += sizeof t + typeBytes(t);
  return n;
}

// The sum is an estimate that decides when the cache evicts, so it need not be exact. A member
// added to ModuleRegistration that owns heap memory has to be counted here too, or the cache holds
// more than it accounts for.
size_t registrationBytes(const ModuleRegistration& r, size_t sourceBytes) {
  size_t n = sizeof r + r.forms.capacity() * sizeof(const Form*) + r.storage.capacity() * sizeof(FormStorage);
  for (const auto& [alias, target] : r.imports) n += kNode + textBytes(alias) + textBytes(target);
  for (const auto& [name, s] : r.selections) n += kNode + sizeof s + textBytes(name) + textBytes(s.module) + textBytes(s.name);
  for (const auto& [name, record] : r.records) {
    n += kNode + sizeof record + 2 * textBytes(name) + textBytes(record.localName) + textBytes(record.module) +
         namesBytes(record.typeParams);
    for (const recordField& f : record.fields) n += sizeof f + textBytes(f.name) + typeBytes(f.typeName);
  }
  for (const auto& [name, variant] : r.variants) {
    n += kNode + sizeof variant + 2 * textBytes(name) + textBytes(variant.localName) + textBytes(variant.module) +
         namesBytes(variant.typeParams);
    for (const auto& [caseName, c] : variant.cases)
      n += kNode + sizeof c + 2 * textBytes(caseName) + textBytes(c.payloadName) + typeBytes(c.payloadType);
  }
  for (const auto& [name, c] : r.constructors)
    n += kNode + sizeof c + textBytes(name) + textBytes(c.name) + textBytes(c.payloadName) + typeBytes(c.payloadType);
  for (const auto& [name, type] : r.constructorTypes) n += kNode + textBytes(name) + textBytes(type);
  for (const auto& [name, protocol] : r.protocols) {
    n += kNode + sizeof protocol + 2 * textBytes(name) + textBytes(protocol.localName) + textBytes(protocol.module);
    for (const auto& [methodName, m] : protocol.methods) n += kNode + textBytes(methodName) + methodBytes(m);
  }
  for (const auto& [name, m] : r.protocolMethods) n += kNode + textBytes(name) + methodBytes(m);
  for (const auto& [name, f] : r.functions) {
    n += kNode + sizeof f + 2 * textBytes(name) + textBytes(f.localName) + textBytes(f.module) + textBytes(f.intrinsic) +
         typeBytes(f.returnType) + namesBytes(f.typeParams);
    for (const TypeRef& t : f.paramTypes) n += sizeof t + typeBytes(t);
  }
  // The parse the kept forms live in: the language server's parse cache
  // usually holds it as well, but this share may outlive that one.
  if (!r.storage.empty()) n += 4 * sourceBytes;
  return n;
}

// The entries of `table` under the module's qualified names ("path::" and
// a local name), in key order.
template <class Table>
auto entriesOf(const Table& table, std::string_view prefix) {
  // Keys sharing a prefix stand together in a sorted table, so the walk starts at the first key
  // not below the prefix and stops at the first one without it. With the prefix "a::" and the keys
  // "a::B", "a::C" and "b::A" it copies two entries. The copies are independent of the session,
  // which may change or go away afterwards.
  std::vector<std::pair<std::string, typename Table::mapped_type>> out;
  for (auto it = table.lower_bound(prefix); it != table.end() && std::string_view(it->first).starts_with(prefix); ++it)
    out.emplace_back(it->first, it->second);
  return out;
}

// The entries are in key order and another module's keys hardly ever fall
// between two of them, so each is tried right after the one before (a wrong
// hint costs only a search). None is there yet: only the module's own
// passes enter names under its path.
template <class Table, class Entries>
void enter(Table& table, const Entries& entries) {
  // Needed before front() below, which has no meaning on an empty vector.
  if (entries.empty()) return;
  auto at = table.lower_bound(entries.front().first);
  // emplace_hint returns the entry for the name, whether new or already present, and the position
  // after it is the hint for the next, larger key. An entry already in the table is left as it is,
  // not overwritten.
  for (const auto& [name, value] : entries) at = std::next(table.emplace_hint(at, name, value));
}

// Every form is read by the passes of types (1) or functions (2).
bool onlyDeclarations(const std::vector<const Form*>& forms) {
  // A head with no row in the declaration table makes the answer false, so an unrecognised form
  // never lets the later passes be skipped. A module without forms gives true.
  return std::all_of(forms.begin(), forms.end(), [](const Form* form) {
    const DeclarationInfo* row = findDeclaration(form->Head());
    return row && (row->pass == 1 || row->pass == 2);
  });
}

// Two selections are equal when their local names, target modules and target names are. The
// four-iterator std::equal also returns false when the maps differ in size.
bool sameSelections(const std::map<std::string, selectedImport>& a, const std::map<std::string, selectedImport>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.first == y.first && x.second.module == y.second.module && x.second.name == y.second.name;
  });
}

}  // namespace

std::shared_ptr<const ModuleRegistration> RegistrationMemory::find(const moduleUnit& unit) const {
  std::shared_ptr<const ModuleRegistration> found;
  {
    // The lock covers only the lookup and the copying of the shared pointer. That copy keeps the
    // registration alive if another thread evicts it meanwhile, and since it is shared as const it
    // can be compared without the lock.
    std::lock_guard guard(lock_);
    const std::shared_ptr<const ModuleRegistration>* kept = entries_.find(unit.name);
    if (!kept) return nullptr;
    found = *kept;
  }
  // Forms are compared by address, not by content: a module parsed anew into other Form objects
  // misses even if its text is the same. The check on imports and selections is separate because
  // they decide how the names in those same forms resolve.
  if (found->forms != unit.forms || found->imports != unit.imports || !sameSelections(found->selections, unit.selections))
    return nullptr;
  return found;
}

std::shared_ptr<const ModuleRegistration> RegistrationMemory::keep(const moduleUnit& unit, const Session& session,
                                                                   size_t sourceBytes) {
  // The registration is filled in completely before the lock is taken and before any other thread
  // can reach it, so copying the tables holds up no one.
  auto r = std::make_shared<ModuleRegistration>();
  r->forms = unit.forms;
  r->imports = unit.imports;
  r->selections = unit.selections;
  r->storage = unit.storage;
  r->onlyDeclarations = onlyDeclarations(unit.forms);
  // The separator is part of the prefix so that module "a" does not pick up the entries of a
  // module "ab".
  const std::string prefix = unit.name + "::";
  r->records = entriesOf(session.records, prefix);
  r->variants = entriesOf(session.variants, prefix);
  r->constructors = entriesOf(session.constructors, prefix);
  r->constructorTypes = entriesOf(session.constructorTypes, prefix);
  r->protocols = entriesOf(session.protocols, prefix);
  r->protocolMethods = entriesOf(session.protocolMethods, prefix);
  r->functions = entriesOf(session.functions, prefix);
  const size_t bytes = registrationBytes(*r, sourceBytes) + 2 * unit.name.size() + 64;
  // Declared before the guard on purpose: locals are destroyed in reverse order, so the mutex is
  // released first and the possibly large registrations are freed after it. Moving this below the
  // guard would free them under the lock.
  std::vector<std::shared_ptr<const ModuleRegistration>> evicted;  // freed after the lock
  const auto gone = [&](const std::string&, std::shared_ptr<const ModuleRegistration>& registration) {
    evicted.push_back(std::move(registration));
  };
  std::lock_guard guard(lock_);
  // Kept again, the module's registration is the newest; the newest stays
  // even when it alone is over the budget.
  entries_.erase(unit.name, gone);
  entries_.insert(unit.name, r, bytes, gone);
  return r;
}

std::set<std::string, std::less<>> RegistrationMemory::validated(const std::string& table,
                                                                 const Registered& registered) const {
  std::set<std::string, std::less<>> out;
  std::lock_guard guard(lock_);
  // Results hold only for the table they were found under, so any difference in the text answers
  // with no modules and each has to be validated again.
  if (table != validatedTable_) return out;
  for (const auto& [module, registration] : registered) {
    auto it = validated_.find(module);
    // The match is on the very object, so a module registered anew since its validation is left
    // out. The null test matters because an expired weak pointer locks to null and would otherwise
    // equal a module that has no registration.
    if (it != validated_.end() && registration && it->second.lock() == registration) out.insert(module);
  }
  return out;
}

void RegistrationMemory::keepValidated(std::string table, const Registered& registered) {
  std::lock_guard guard(lock_);
  // A new table drops the earlier results, as another module's types may have vanished or stopped
  // being exported. Under the same table the results add up across checks.
  if (table != validatedTable_) {
    validated_.clear();
    validatedTable_ = std::move(table);
  }
  // A module validated again replaces its older registration; one without a registration is
  // skipped, since there is no object to recognise it by later.
  for (const auto& [module, registration] : registered)
    if (registration) validated_.insert_or_assign(module, registration);
}

namespace {

// The length in front marks where the text ends, whatever characters it contains: "ab" then "c"
// gives "2:ab1:c", while "a" then "bc" gives "1:a2:bc".
void tableField(std::string& out, std::string_view text) {
  out += std::to_string(text.size());
  out += ':';
  out += text;
}

}  // namespace

std::string declaredTypeTable(const Session& session) {
  std::string out;
  tableField(out, session.app.name);
  out += "\nrecords";
  for (const auto& [name, record] : session.records) {
    tableField(out, name);
    // Only the number of type parameters goes in, not their names, so renaming a parameter keeps
    // earlier validations. A record m::Box with one parameter adds "6:m::Box1".
    out += std::to_string(record.typeParams.size());
  }
  out += "\nvariants";
  for (const auto& [name, variant] : session.variants) {
    tableField(out, name);
    out += std::to_string(variant.typeParams.size());
  }
  out += "\nprotocols";
  for (const auto& [name, protocol] : session.protocols) tableField(out, name);
  out += "\nexports";
  for (const auto& [module, names] : session.exportLists) {
    tableField(out, module);
    // A module without an export list exports everything, while an empty list names nothing, so
    // the two are written differently: "-" against "0".
    if (!names) {
      out += '-';
      continue;
    }
    out += std::to_string(names->size());
    for (const std::string& name : *names) tableField(out, name);
  }
  out += "\ncases";
  for (const auto& [name, owner] : session.constructorTypes) {
    tableField(out, name);
    tableField(out, owner);
  }
  out += "\nmethods";
  for (const auto& [name, method] : session.protocolMethods) {
    tableField(out, name);
    tableField(out, method.protocolName);
  }
  return out;
}

size_t RegistrationMemory::bytes() const {
  std::lock_guard guard(lock_);
  // The validation text and its map, at a flat 96 bytes per module, are not charged to the cache,
  // so this total can exceed the byte budget.
  return entries_.bytes() + validatedTable_.capacity() + validated_.size() * 96;
}

size_t RegistrationMemory::size() const {
  std::lock_guard guard(lock_);
  return entries_.size();
}

void RegistrationMemory::countTakenOver() {
  std::lock_guard guard(lock_);
  ++takenOver_;
}

uint64_t RegistrationMemory::takenOver() const {
  std::lock_guard guard(lock_);
  return takenOver_;
}

// Call this before anything else enters names under the module's path: the entries are copied in,
// but a name already present keeps its old value. The registration itself stays unchanged and can
// serve further sessions.
void enterTypeDeclarations(Session& session, const ModuleRegistration& r) {
  enter(session.records, r.records);
  enter(session.variants, r.variants);
  enter(session.constructors, r.constructors);
  enter(session.constructorTypes, r.constructorTypes);
  enter(session.protocols, r.protocols);
  enter(session.protocolMethods, r.protocolMethods);
}

void enterFunctionDeclarations(Session& session, const ModuleRegistration& r) { enter(session.functions, r.functions); }

}  // namespace tavrine::check
