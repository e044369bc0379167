// The little of CSS a Tk widget can show: the declarations of a view's
// stylesheets by class, an element's own style, sizes and fonts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

#include "appvm/view.h"

namespace tavrine::desktop {

// Lower-case property name to trimmed value.
using nativeGUIStyle = std::map<std::string, std::string, std::less<>>;
// Class name to the declarations its rules gave it.
using nativeGUIClassStyles = std::map<std::string, nativeGUIStyle, std::less<>>;

// "name: value; ..." pairs; a later pair of a name replaces an earlier one,
// pieces without a colon or with an empty side are skipped.
nativeGUIStyle parseNativeGUIDeclarations(std::string_view text);
void mergeNativeGUIDeclarations(nativeGUIStyle& style, std::string_view text);

// The class rules of every stylesheet node of the tree, in document order:
// each rule's block goes to the first class of its last selector.
nativeGUIClassStyles collectNativeGUIStyles(const appvm::View& root);

// The property's value, empty when absent.
std::string_view nativeGUIStyleValue(const nativeGUIStyle* style, std::string_view name);
// The first non-empty value among the names.
std::string_view firstNativeGUIStyle(const nativeGUIStyle* style, std::initializer_list<std::string_view> names);

// A number of pixels: the first word as a decimal number ("12", not
// "12px"), times 16 when the second word is "rem", rounded half up toward
// zero; the default when there is no number.
int64_t nativeGUISize(std::string_view text, int64_t fallback);

// "12px Family" (the "px" optional) becomes "Family -SIZE", the size times
// the scale in pixels; any other text stays as it is.
std::string nativeGUIFont(std::string_view text, int64_t scale);

}  // namespace tavrine::desktop
