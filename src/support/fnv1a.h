// The 64-bit FNV-1a hash: small, stable across builds and platforms, and
// good enough to tell names apart where a short identifier is derived from
// text (style scopes, handler ids). Not for anything an adversary chooses
// to collide.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavrine {

inline constexpr uint64_t kFnv1a64OffsetBasis = 14695981039346656037ull;
inline constexpr uint64_t kFnv1a64Prime = 1099511628211ull;

constexpr uint64_t Fnv1a64(std::string_view bytes) {
  uint64_t hash = kFnv1a64OffsetBasis;
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= kFnv1a64Prime;
  }
  return hash;
}

}  // namespace tavrine
