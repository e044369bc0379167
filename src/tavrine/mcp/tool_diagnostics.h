// Diagnostics as tools return them: every member present, and spans that
// carry byte offsets, code-point columns and UTF-16 columns.
#pragma once

#include <string_view>
#include <vector>

#include "phase0/syntax/syntax_tree.h"
#include "tavrine/mcp/json.h"
#include "tavrine/mcp/project_files.h"

namespace tavrine::mcp {

// UTF-16 code units from the line's start (after the last line feed before
// `offset`) to `offset`; an invalid byte counts one.
int64_t mcpUTF16Column(std::string_view text, int64_t offset);
Json mcpSpan(std::string_view text, const phase0::Position& start, const phase0::Position& end);
// Each diagnostic measured in the text that `files` holds for its path (the
// empty text when it holds none).
Json mcpDiagnostics(const FileMap& files, const std::vector<phase0::Diagnostic>& diagnostics);

}  // namespace tavrine::mcp
