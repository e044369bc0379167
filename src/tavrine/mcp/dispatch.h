// One admitted tool call: the tool picked by its name, the mode checks and
// the cancellation rule around it.
#pragma once

#include <string_view>

#include "support/cancel.h"
#include "tavrine/mcp/json.h"
#include "tavrine/mcp/results.h"
#include "tavrine/mcp/server.h"

namespace tavrine::mcp {

inline constexpr std::string_view kCancelled = "MCP request cancelled";

// Runs the named tool. A context that ended before the tool, or by the
// time a tool other than an edit tool returns, gives "MCP request
// cancelled" instead of what the tool gave: an edit or undo that committed
// is reported as done even past the deadline.
ToolOutcome callToolContext(Server& server, const Cancellation& context, std::string_view name,
                            const Json* arguments);

}  // namespace tavrine::mcp
