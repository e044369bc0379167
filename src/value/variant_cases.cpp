// The process-wide table of variant cases. Their names come from modules'
// constants, so the table holds what programs declare; a budget bounds it
// all the same, for a process that loads module after module.
#include <mutex>
#include <string>
#include <unordered_map>

#include "value/interned.h"
#include "value/plain.h"
#include "value/records.h"

namespace tavrine::value {

namespace {

constexpr size_t kBudgetBytes = 8u << 20;

struct CaseTable {
  std::mutex lock;
  // Keyed by the type name, a NUL and the case name (neither holds a NUL
  // as the compiler writes them; a key that does only spends a slot).
  std::unordered_map<std::string, const VariantCase*, StringHash, std::equal_to<>> cases;
  size_t bytes = 0;
};

CaseTable& caseTable() {
  static CaseTable* t = new CaseTable();  // never destroyed: its cases outlive every value
  return *t;
}

}  // namespace

const VariantCase* internVariantCase(std::string_view typeName, std::string_view caseName) {
  std::string key;
  key.reserve(typeName.size() + caseName.size() + 1);
  key.append(typeName).push_back('\0');
  key.append(caseName);
  CaseTable& t = caseTable();
  std::lock_guard guard(t.lock);
  auto it = t.cases.find(key);
  if (it != t.cases.end()) return it->second;
  const size_t cost = 2 * key.size() + sizeof(VariantCase) + sizeof(Variant);
  if (t.bytes + cost > kBudgetBytes) return nullptr;
  t.bytes += cost;
  auto* c = new VariantCase{std::string(typeName), std::string(caseName), internedString(caseName)};
  auto* bare = new Variant(*c);
  bare->makeImmortal();
  c->bare = bare;
  t.cases.emplace(std::move(key), c);
  return c;
}

Variant::Names Variant::namesOf(std::string_view typeName, std::string_view caseName) {
  if (const VariantCase* c = internVariantCase(typeName, caseName)) return {c, nullptr};
  // Every tag of this variant hands out the one String, possibly on
  // several threads once the variant is shared: it is counted atomically.
  Value tag = makeString(std::string(caseName));
  tag.object()->makeShared();
  return {nullptr, std::make_unique<VariantCase>(VariantCase{std::string(typeName), std::string(caseName), std::move(tag)})};
}

}  // namespace tavrine::value
