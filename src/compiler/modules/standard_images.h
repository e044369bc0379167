// The standard modules' trees as the build wrote them (tools/stdimages).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::compiler {

// The parse of a standard module's own embedded text, read from its image:
// nothing when `text` is not that text (a caller's own copy of the module
// parses as any other) or the module has no image.
std::optional<phase0::ParseResult> standardModuleImage(std::string_view path, std::string_view text);

// The same tree without the bodies of its functions, and beside each of its
// top-level forms the image of that form whole when its body was left out
// (empty otherwise), for readStandardBody.
struct standardDeclarations {
  phase0::ParseResult parse;
  std::vector<std::string_view> bodies;
};
std::optional<standardDeclarations> standardModuleDeclarations(std::string_view path, std::string_view text);

// The body an image of standardDeclarations holds, for a module of
// `sourceBytes` bytes; nothing when the image does not read.
std::optional<phase0::Form> readStandardBody(std::string_view image, size_t sourceBytes);

}  // namespace tavrine::compiler
