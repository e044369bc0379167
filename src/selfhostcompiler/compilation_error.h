// Failures of reading a self-hosted answer, turned into the compile errors
// the rest of the system expects: positions that agree with the caller's
// own texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "compiler/compile.h"
#include "compiler/error.h"
#include "phase0/syntax/syntax_tree.h"

namespace tavrine::selfhost {

// A compile error with a diagnostic gets the entry path where it names
// none (or "<source>") and offsets recomputed from the caller's texts; an
// "bootstrap compilation failed: line N: message" answer becomes a compile
// error of the entry at line N (at least 1), column 1; any other failure
// comes back unchanged.
compiler::Failure compilationError(const std::string& entry, const compiler::SourceFiles& files,
                                   const compiler::Failure& failure);

// Recomputes every span's offsets against the text of the path the span
// belongs to (the diagnostic's own path, or a macro frame's module); a
// column of 1 means no column is known and becomes the line's indent
// column. Spans of paths the caller did not supply keep what was sent.
void hydrateDiagnosticOffsets(phase0::Diagnostic& diagnostic, const compiler::SourceFiles& files);

// The column of the first character of `line` that is no space or tab (the
// column after them when the line holds nothing else); 1 when the text
// ends before the line begins.
int64_t originalLineIndentColumn(std::string_view text, int64_t line);

// The byte offset of the position (line, column); 0 when either is below
// 1, the text's length when no position of the text matches.
int64_t originalSourceOffset(std::string_view text, int64_t line, int64_t column);

}  // namespace tavrine::selfhost
