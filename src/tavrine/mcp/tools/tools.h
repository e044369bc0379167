// The tools, one file each, and their rows in registry.cpp. Every tool
// decodes its arguments strictly and reads the project afresh under the
// workspace lock (shared for the reading tools, exclusive for the edit
// tools).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "support/cancel.h"
#include "tavrine/mcp/json.h"
#include "tavrine/mcp/results.h"
#include "tavrine/mcp/server.h"

namespace tavrine::mcp {

// The text without the blanks around it (queries and excerpts).
std::string trimmedText(std::string_view text);

// Whole milliseconds since `start`, for the run and test tools' reports.
inline int64_t millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

ToolOutcome inspectProject(Server& server);
ToolOutcome searchDocumentation(Server& server, const Json* arguments);
ToolOutcome checkProjectContext(Server& server, const Cancellation& context, const Json* arguments);
ToolOutcome formatSource(Server& server, const Json* arguments);
ToolOutcome inspectSymbols(Server& server, const Json* arguments);
ToolOutcome planRename(Server& server, const Json* arguments);
ToolOutcome runTestsContext(Server& server, const Cancellation& context, const Json* arguments);
ToolOutcome runProgramContext(Server& server, const Cancellation& context, const Json* arguments);
ToolOutcome applyEditsContext(Server& server, const Cancellation& context, const Json* arguments);
ToolOutcome undoEdit(Server& server, const Json* arguments);

// The capability of a host task's family ("http." is "http", ...); empty
// for the families no gate of the server stops ("argv.", "font.").
std::string_view mcpTaskCapability(std::string_view task);
// Cuts a run's output to `limit`: the output first, the error text to the
// room that is left.
void boundOutput(std::string& out, std::string& err, size_t limit, bool& truncated);

// A passage's score (lower is better), or nothing when some term is not
// in it.
std::optional<int64_t> mcpSearchScore(const std::vector<std::string>& terms, std::string_view passage,
                                      std::string_view title, std::string_view authority, std::string_view lifecycle);

// Whether the characters of `needle` occur in order in `haystack`.
bool isMCPSubsequence(std::string_view needle, std::string_view haystack);

}  // namespace tavrine::mcp
