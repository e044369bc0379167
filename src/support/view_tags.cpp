/*
 * Answers tag-name lookups by binary search over a copy of the tag list sorted at compile time.
 */
#include "support/view_tags.h"

#include <algorithm>

namespace tavrine::viewtags {
namespace {

constexpr auto kSorted = [] {
  auto tags = kEditorViewTags;
  std::sort(tags.begin(), tags.end());
  return tags;
}();
// Comparing neighbours is enough because kSorted is sorted.
static_assert(std::adjacent_find(kSorted.begin(), kSorted.end()) == kSorted.end(), "a view tag is listed twice");

}  // namespace

bool isEditorViewTag(std::string_view name) { return std::binary_search(kSorted.begin(), kSorted.end(), name); }

}  // namespace tavrine::viewtags
