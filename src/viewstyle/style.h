// Style values to checked CSS text: the declarations of a `:style` value,
// whole stylesheets confined to one application's scope, and the scope
// name itself. Pure functions over plain values; no state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "value/plain.h"

namespace tavrine::viewstyle {

inline constexpr size_t kMaxStyleEntries = 256;
inline constexpr size_t kMaxStyleBytes = 65536;
inline constexpr size_t kMaxStylesheetRules = 512;
inline constexpr size_t kMaxStylesheetBytes = 262144;

// One node of a stylesheet element: "stylesheet", "style-rule",
// "media-rule", or a text node (empty tag) holding a selector or condition.
struct SheetNode {
  std::string tag;
  std::string text;
  value::Ref<value::Map> props;  // a style rule's CSS properties; null when absent
  std::vector<SheetNode> children;

  SheetNode();
  SheetNode(SheetNode&&) noexcept;
  SheetNode& operator=(SheetNode&&) noexcept;
  ~SheetNode();  // iterative: a deep tree handed in never recurses
};

// A String passes unchanged when it is valid UTF-8 without NUL; a Dict (a
// plain Map) gives "name:value;" per entry in byte order of the names.
Result<std::string> Format(const value::Value& style);
// The same for a map already in hand; null counts as empty.
Result<std::string> formatDict(const value::Map* map);

// Every selector confined to the elements under [data-tavrine-scope=scope].
Result<std::string> CompileStylesheet(const SheetNode& sheet, std::string_view scope);

// "tvn-" and the 64-bit FNV-1a of the name in lower-case hexadecimal.
std::string ScopeName(std::string_view applicationName);

// The pieces, for the tests and for callers that want one step alone.
Result<std::string> propertyValue(const value::Value& v);
std::string formatFiniteFloat(double x);
bool validPropertyName(std::string_view name);
Result<std::string> checkedCSSHeader(std::string_view label, std::string_view text);
Result<std::string> scopedSelector(std::string_view scope, std::string_view selector);

}  // namespace tavrine::viewstyle
