// Splitting a type string into its base and top-level arguments, the one
// way every type service reads the notation.
#pragma once

#include <string>
#include <string_view>

#include "compiler/schemas.h"

namespace tavrine::compiler {

// As the reader splits a type reference; `ok` only when the split consumed
// the whole text.
compilerTypeReference splitTypeReference(std::string_view text);

// The text after the last "::", or the whole text without one.
std::string_view afterLastQualifier(std::string_view name);

// Whether the text holds a parameter reference marker ("$" or "^").
inline bool holdsTemplateMarker(std::string_view text) {
  return text.find_first_of("$^") != std::string_view::npos;
}

}  // namespace tavrine::compiler
