// The canonical layout of a source file: two blanks per level, one blank
// line between paragraphs, comments kept, conditional chains written back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::phase0 {

struct FormatResult {
  std::string text;
  std::vector<Diagnostic> diagnostics;
};

// A text with reader problems gives the empty text and those diagnostics,
// unchanged; otherwise the layout, ending in one line feed (the empty text
// when there is nothing to print).
FormatResult Format(std::string_view source);

// Lines split at LF, CR and CRLF, one final break dropped.
std::vector<std::string_view> physicalLines(std::string_view text);
// The "#" comment at the end of a line, outside strings, without trailing
// white space; empty when there is none.
std::string_view trailingComment(std::string_view line);

}  // namespace tavrine::phase0
