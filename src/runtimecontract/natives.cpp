/*
 * Keeps the tables of native functions and answers questions about a full name: its argument
 * count, its minimum bytecode minor and whether it keeps Ints. The three queries share find, which
 * picks the namespace by prefix and then searches only that namespace's entries. Static assertions
 * check the total count and the order of the math names at compile time.
 */
#include "runtimecontract/natives.h"

#include <algorithm>
#include <array>

namespace tavrine::runtimecontract {
namespace {

// Rows without a third value leave keepsInts false. Insert new names in byte order and raise the
// array size with them; a size too large leaves empty names at the end, which the order assertion
// refuses.
constexpr std::array<NativeEntry, 46> kMath = {{
    {"abs", 1, true}, {"acos", 1}, {"approx?", 3}, {"asin", 1}, {"atan", 1}, {"atan2", 2},
    {"ceil", 1}, {"clamp", 3, true}, {"combinations", 2}, {"cos", 1}, {"distance", 2}, {"dot", 2},
    {"exp", 1}, {"factorial", 1}, {"finite?", 1}, {"floor", 1}, {"gcd", 2}, {"hypot", 2},
    {"infinite?", 1}, {"lcm", 2}, {"log", 1}, {"log10", 1}, {"log2", 1}, {"magnitude", 1},
    {"max", 2, true}, {"mean", 1}, {"median", 1}, {"min", 2, true}, {"nan?", 1}, {"normalize", 1},
    {"permutations", 2}, {"pow", 2}, {"product", 1}, {"round", 1}, {"round-even", 1},
    {"sign", 1}, {"sin", 1}, {"sqrt", 1}, {"standard-deviation", 1}, {"sum", 1}, {"tan", 1},
    {"truncate", 1}, {"variance", 1}, {"vector-add", 2}, {"vector-scale", 2},
    {"vector-subtract", 2},
}};
static_assert(std::is_sorted(kMath.begin(), kMath.end(),
                             [](const NativeEntry& a, const NativeEntry& b) { return a.name < b.name; }));

// This table and some of the others below are not in byte order, so find scans them one by one.
constexpr std::array<NativeEntry, 3> kGrid = {{
    {"matching-component", 4}, {"placement-indices", 4}, {"centered-subset", 4}}};
constexpr std::array<NativeEntry, 3> kRay3d = {{
    {"cast-view", 9}, {"cast-frame", 9}, {"frame-hits-cell?", 3}}};
constexpr std::array<NativeEntry, 3> kSource = {{{"paths", 0}, {"read", 1}, {"tokens", 3}}};
constexpr std::array<NativeEntry, 2> kLlm = {{{"digest", 1}, {"apply-json", 2}}};
constexpr std::array<NativeEntry, 1> kServer = {{{"encode-path", 1}}};
constexpr std::array<NativeEntry, 2> kDicts = {{{"keys", 1}, {"remove", 2}}};
constexpr std::array<NativeEntry, 7> kTesting = {{
    {"equal", 2}, {"not-equal", 2}, {"is-true", 1}, {"is-false", 1}, {"check", 2},
    {"approx", 3}, {"fail", 1}}};
constexpr std::array<NativeEntry, 2> kArchive = {{{"decode-zip", 1}, {"decode-epub", 1}}};
constexpr std::array<NativeEntry, 1> kStrings = {{{"splice", 4}}};

// Math must stay first, because find recognises it by its address at index 0.
constexpr std::array<NativeNamespace, 10> kNamespaces = {{
    {"math.", 16, kMath},       {"grid.", 18, kGrid},     {"ray3d.", 19, kRay3d},
    {"source.", 20, kSource},   {"llm.", 27, kLlm},       {"server.", 51, kServer},
    {"dicts.", 55, kDicts},     {"testing.", 58, kTesting}, {"archive.", 61, kArchive},
    {"strings.", 64, kStrings},
}};

// The sum is 46 + 3 + 3 + 3 + 2 + 1 + 2 + 7 + 2 + 1 = 70. It counts array sizes, so a new native
// also needs kNativeCount raised.
constexpr int countAll() {
  int n = 0;
  for (const auto& ns : kNamespaces) n += static_cast<int>(ns.entries.size());
  return n;
}
static_assert(countAll() == kNativeCount);

// The namespace of a name and the entry within it, or nulls.
struct Found {
  // Both pointers are set or both are null, so callers test `entry` alone before using `ns`.
  const NativeNamespace* ns = nullptr;
  const NativeEntry* entry = nullptr;
};

Found find(std::string_view name) {
  for (const auto& ns : kNamespaces) {
    // No prefix begins another one, so the first match is the only candidate and a miss within it
    // ends the search.
    if (!name.starts_with(ns.prefix)) continue;
    std::string_view rest = name.substr(ns.prefix.size());
    if (&ns == &kNamespaces[0]) {
      auto it = std::lower_bound(kMath.begin(), kMath.end(), rest,
                                 [](const NativeEntry& e, std::string_view k) { return e.name < k; });
      // lower_bound gives the first name not less than the key, which need not be equal: "absent"
      // lands on "acos". A key beyond the last name gives end, which must not be dereferenced.
      if (it != kMath.end() && it->name == rest) return {&ns, &*it};
      return {};
    }
    for (const auto& e : ns.entries)
      if (e.name == rest) return {&ns, &e};
    return {};
  }
  return {};
}

}  // namespace

std::span<const NativeNamespace> nativeNamespaces() { return kNamespaces; }
std::span<const NativeEntry> mathNatives() { return kMath; }

std::optional<int> Arity(std::string_view name) {
  Found f = find(name);
  if (!f.entry) return std::nullopt;
  return f.entry->arity;
}

std::optional<uint16_t> RequiredMinor(std::string_view name) {
  Found f = find(name);
  if (!f.entry) return std::nullopt;
  return f.ns->minimumMinor;
}

// The argument count must match as well: "math.max" with 2 arguments gives true, with 3 false.
// Unknown names give false.
bool KeepsInts(std::string_view name, size_t arguments) {
  Found f = find(name);
  return f.entry && f.entry->keepsInts && f.entry->arity == arguments;
}

}  // namespace tavrine::runtimecontract
