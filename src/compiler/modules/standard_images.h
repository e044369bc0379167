// The standard modules' trees as the build wrote them (tools/stdimages).
#pragma once

#include <optional>
#include <string_view>

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::compiler {

// The parse of a standard module's own embedded text, read from its image:
// nothing when `text` is not that text (a caller's own copy of the module
// parses as any other) or the module has no image.
std::optional<phase0::ParseResult> standardModuleImage(std::string_view path, std::string_view text);

}  // namespace tavrine::compiler
