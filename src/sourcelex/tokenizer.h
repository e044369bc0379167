// Splits one source line into highlighting tokens for a column window.
#pragma once

#include <cstdint>
#include <string_view>

#include "sourcelex/source_values.h"

namespace tavrine::sourcelex {

// Tokens of `line` visible in the window of code points [start, end)
// (0 <= start <= end). Never fails; the list may be empty.
value::Ref<Tokens> sourceTokens(std::string_view line, int64_t start, int64_t end);

// Byte length of the part of `line` that decides the tokens of a window
// ending at code point `end`: the first `end` code points plus the rest of
// a word that straddles the end.
size_t sourceTokenViewportPrefix(std::string_view line, int64_t end);

}  // namespace tavrine::sourcelex
