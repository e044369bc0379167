/*
 * Finds a builtin's id from its exact name by binary search over an array of ids that is put in
 * name order at compile time. Static assertions stop the build when a row's index differs from its
 * id or when two rows share a name.
 */
#include "phase0/builtin_names.h"

#include <algorithm>
#include <array>

namespace tavrine::phase0 {

namespace {

// The rows sorted by name, for a binary search; built at compile time.
constexpr std::array<BuiltinId, kBuiltinCount> sortedIds() {
  std::array<BuiltinId, kBuiltinCount> ids{};
  for (size_t i = 0; i < kBuiltinCount; ++i) ids[i] = kBuiltinTable[i].id;
  std::sort(ids.begin(), ids.end(),
            [](BuiltinId a, BuiltinId b) { return builtinInfo(a).name < builtinInfo(b).name; });
  return ids;
}

constexpr std::array<BuiltinId, kBuiltinCount> kSorted = sortedIds();

constexpr bool idsMatchRows() {
  for (size_t i = 0; i < kBuiltinCount; ++i)
    if (static_cast<size_t>(kBuiltinTable[i].id) != i) return false;
  return true;
}
static_assert(idsMatchRows());

// Sorting puts equal names side by side, so comparing neighbours finds any duplicate.
constexpr bool namesDistinct() {
  for (size_t i = 1; i < kBuiltinCount; ++i)
    if (builtinInfo(kSorted[i - 1]).name == builtinInfo(kSorted[i]).name) return false;
  return true;
}
static_assert(namesDistinct());

}  // namespace

std::optional<BuiltinId> findBuiltin(std::string_view name) {
  auto it = std::lower_bound(kSorted.begin(), kSorted.end(), name,
                             [](BuiltinId id, std::string_view n) { return builtinInfo(id).name < n; });
  // lower_bound stops at the first name not less than the sought one, so a missing name gives the
  // end or another row.
  if (it == kSorted.end() || builtinInfo(*it).name != name) return std::nullopt;
  return *it;
}

}  // namespace tavrine::phase0
