// The HTML5 named character references, generated into html_entities.cpp by
// gen_html_entities.py. Names keep their trailing ";" where HTML requires
// it; the legacy names that may stand without one appear in both forms.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace tavrine::intrinsic::archive {

struct HtmlEntity {
  std::string_view name;  // without the leading "&"
  char32_t first;
  char32_t second;  // 0 when the reference stands for one code point
};

// Sorted ascending by name bytes.
std::span<const HtmlEntity> htmlEntities();
// Length of the longest name that is valid without a trailing ";".
size_t longestEntityWithoutSemicolon();

}  // namespace tavrine::intrinsic::archive
