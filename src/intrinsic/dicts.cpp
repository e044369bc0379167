// The sorted key list of a Dict and the removal of a key; the rest of
// "std/dicts.tvn" is built on these in the language.
#include <array>

#include "intrinsic/native.h"

namespace tavrine::intrinsic {

namespace {

NativeResult keys(Args a) {
  const value::Map* map = value::asMap(a[0]);
  if (!map) return fail("dicts.keys expects a Dict");
  // The map keeps its keys in ascending byte order.
  std::vector<Value> out;
  out.reserve(map->entries.size());
  for (const auto& [key, item] : map->entries) out.push_back(value::makeString(key));
  return value::makeList(std::move(out));
}

NativeResult remove(Args a) {
  const value::Map* map = value::asMap(a[0]);
  if (!map) return fail("dicts.remove expects a Dict");
  auto key = stringArg(a[1]);
  if (!key) return fail("dicts.remove expects a Dict and String key");
  value::Map::Entries entries = map->entries;
  if (auto it = entries.find(*key); it != entries.end()) entries.erase(it);
  return value::makeMap(std::move(entries));
}

const std::array<NativeFunction, 2> kDicts{{{"keys", keys}, {"remove", remove}}};

}  // namespace

std::span<const NativeFunction> dictsFunctions() { return kDicts; }

}  // namespace tavrine::intrinsic
