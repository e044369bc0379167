// What a dynamic value is boxed as: the tag of BOX_DYNAMIC and UNBOX_DYNAMIC,
// the low byte of a dynamic Vector descriptor, and the machine's tag test.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tavrine::value {

enum class DynamicTag : uint8_t {
  Nil = 0, Bool = 1, Int = 2, Float = 3, String = 4, Vector = 5, Dict = 6,
  Record = 7, Variant = 8, Function = 9, Task = 10, View = 11, Terminal = 12,
};
inline constexpr uint8_t kLastDynamicTag = 12;

// How many Vectors deep the elements in a dynamic Vector descriptor reach
// (its depth byte), and so the deepest Vector type a program may hold: as
// the checker and the compiler both read it, with the one message both give
// past it.
inline constexpr uint8_t kMaxDynamicVectorDepth = 32;
inline constexpr int kMaxVectorNesting = kMaxDynamicVectorDepth + 1;
inline constexpr std::string_view kVectorNestingMessage = "Vector types nest at most 33 Vectors deep";

inline constexpr std::array<std::string_view, kLastDynamicTag + 1> kDynamicTagNames = {
    "Nil", "Bool", "Int", "Float", "String", "Vector", "Dict",
    "Record", "Variant", "Function", "Task", "View", "Terminal",
};

// The tag's name ("Nil", "Terminal", ...); "unknown" for any other value.
constexpr std::string_view dynamicTagName(uint8_t tag) {
  return tag <= kLastDynamicTag ? kDynamicTagNames[tag] : std::string_view("unknown");
}

}  // namespace tavrine::value
