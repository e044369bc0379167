// The editor vocabulary's fixed view-tag list; the session view-tag set is
// made from it.
#pragma once

#include <span>
#include <string_view>

namespace tavrine::phase0 {

inline constexpr size_t kViewTagCount = 45;

// The 45 names in their fixed order.
std::span<const std::string_view> EditorViewTags();

}  // namespace tavrine::phase0
