// Answers about two shared parts of types at one depth, kept by address. A
// written collection type holds its element twice (as the element and as
// the type argument), and copies share the element: without a memo, a type
// nested d deep is compared along 2^d paths.
#pragma once

#include <cstddef>
#include <functional>
#include <unordered_map>

namespace tavrine::check {

struct SharedPairKey {
  const void* first;
  const void* second;
  int depth;
  bool operator==(const SharedPairKey&) const = default;
};

struct SharedPairKeyHash {
  size_t operator()(const SharedPairKey& k) const {
    return std::hash<const void*>()(k.first) * 31 + std::hash<const void*>()(k.second) * 7 + size_t(k.depth);
  }
};

template <class Answer>
using SharedPairMemo = std::unordered_map<SharedPairKey, Answer, SharedPairKeyHash>;

}  // namespace tavrine::check
