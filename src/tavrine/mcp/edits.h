// The pieces of an agent's edit: byte-range edits of one file, the line
// diff of a change, the change record that apply and undo report, and the
// candidate project built from the files an edit would leave.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jsonvalue/record.h"
#include "support/error.h"
#include "tavrine/mcp/config.h"
#include "tavrine/mcp/json.h"
#include "tavrine/mcp/project_files.h"

namespace tavrine::mcp {

// Replace bytes [start, end) of `path`, which must hold `expected`, by
// `replacement`.
struct SourceEdit {
  std::string path;
  int64_t start = 0;
  int64_t end = 0;
  std::string expected;
  std::string replacement;
};
void describeJson(jsonvalue::Fields& f, SourceEdit& e);

// Applies the edits of one file from its end towards its start, so every
// offset refers to the text before the transaction.
Result<std::string> applyMCPTextEdits(std::string_view path, std::string_view text, std::vector<SourceEdit> edits,
                                      size_t limit);

// One hunk without context lines; the empty text for equal texts.
std::string mcpSimpleDiff(std::string_view path, std::string_view before, std::string_view after);

// "path", "kind", "beforeDigest", "afterDigest" (empty for a file that is
// gone) and "diff".
Json changeRecord(const std::string& path, std::string_view kind, std::string_view before,
                  const std::optional<std::string>& after);

struct Candidate {
  FileMap sources;
  std::string entry;
};
// The sources and entry of the project the candidate files make: a locked
// project is loaded from a temporary copy (with a link to the real package
// store), one without a manifest in memory.
Result<Candidate> candidateCompilerWorkspace(const Config& config, const FileMap& files);

}  // namespace tavrine::mcp
