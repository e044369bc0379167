// String-keyed tables that a string_view finds without building a string.
// The hash is the standard one of the same bytes, so a table keeps the
// order of iteration it would have with std::hash<std::string>.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tavrine::compiler {

struct textHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

template <class Value>
using textMap = std::unordered_map<std::string, Value, textHash, std::equal_to<>>;

}  // namespace tavrine::compiler
