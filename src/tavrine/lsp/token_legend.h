// The semantic token legend: the server announces it at initialize and
// encodes each token's type and modifiers as positions in it, so both read
// this one list.
#pragma once

#include <array>
#include <string_view>

namespace tavrine::lsp {

inline constexpr std::array<std::string_view, 14> kTokenTypes = {
    "namespace", "type",   "struct",   "enum",     "interface", "parameter", "variable",
    "property",  "enumMember", "function", "method", "macro",     "keyword",   "operator"};
inline constexpr std::array<std::string_view, 2> kTokenModifiers = {"declaration", "readonly"};

}  // namespace tavrine::lsp
