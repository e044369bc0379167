// The reading thread: reads one message per line, answers everything but
// tool calls itself, and hands tool calls to admission.
#pragma once

#include <cstdio>

#include "support/error.h"
#include "tavrine/mcp/json.h"
#include "tavrine/mcp/server.h"

namespace tavrine::mcp {

inline constexpr size_t kMaxLineBytes = 4 * 1024 * 1024;

// Reads `input` until its end, "notifications/exit", a line too long or a
// read failure; waits for every running tool call before it returns.
Result<void> serve(Server& server, std::FILE* input);

// Answers one decoded message on the reading thread; true when the loop
// must stop. `id` is null when absent (`hasID` tells the two apart).
bool handle(Server& server, const RequestID& id, bool hasID, std::string_view method, const Json* params);

}  // namespace tavrine::mcp
