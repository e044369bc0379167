// The language-word classifier used for highlighting: keywords, view tags,
// builtins (standard-module members included), literals, types and plain
// words.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tavrine::sourcelex {

// "keyword", "tag", "builtin", "literal", "type" or "plain".
std::string_view Kind(std::string_view word);

// One row of the fixed word table: the low seven bits of `kind` are the
// word's own kind (1 keyword, 3 builtin, 0 none); bit 7 marks a
// standard-module namespace whose qualified members are builtins. View tags
// are not rows: they are the editor's one list (support/view_tags.h).
struct WordRow {
  std::string_view word;
  uint8_t kind;
};
inline constexpr uint8_t kNamespaceBit = 0x80;

// The table in ascending byte order (for tests and tools).
std::span<const WordRow> WordTable();

}  // namespace tavrine::sourcelex
