#include "tavrine/mcp/dispatch.h"

#include <fmt/format.h>

#include "support/quote.h"
#include "tavrine/mcp/registry.h"

namespace tavrine::mcp {

namespace {

// A call that reaches here past the argument check still meets the mode's
// refusal: the check and the call are separate entries.
ToolOutcome runTool(Server& server, const Cancellation& context, const ToolRow* tool, std::string_view name,
                    const Json* arguments) {
  if (!tool) return toolError(fmt::format("unknown Tavrine tool {}", quote(name)));
  if (!toolOffered(server.config, *tool)) {
    if (tool->offer == ToolOffer::RunAllowed) return toolError(fmt::format("{} requires --allow-run", tool->name));
    return toolError(fmt::format("{} is unavailable in read-only mode", tool->name));
  }
  return tool->handler(server, context, arguments);
}

}  // namespace

ToolOutcome callToolContext(Server& server, const Cancellation& context, std::string_view name,
                            const Json* arguments) {
  if (context.stopped()) return toolError(std::string(kCancelled));
  const ToolRow* tool = findMCPTool(name);
  ToolOutcome outcome = runTool(server, context, tool, name, arguments);
  // What an edit or an undo committed stands, deadline or not.
  if (tool && tool->edit) return outcome;
  if (context.stopped()) return toolError(std::string(kCancelled));
  return outcome;
}

}  // namespace tavrine::mcp
