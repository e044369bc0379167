#include "tavrine/mcp/dispatch.h"

#include <fmt/format.h>

#include "support/quote.h"
#include "tavrine/mcp/tools/tools.h"
#include "tavrine/mcp/wire.h"

namespace tavrine::mcp {

namespace {

struct NoArguments {};
void describeJson(jsonvalue::Fields&, NoArguments&) {}

ToolOutcome runTool(Server& server, const Cancellation& context, std::string_view name, const Json* arguments) {
  if (name == "tavrine_project") {
    NoArguments none;
    if (auto decoded = decodeStrict(arguments, none); !decoded) return toolError(decoded.error());
    return inspectProject(server);
  }
  if (name == "tavrine_docs_search") return searchDocumentation(server, arguments);
  if (name == "tavrine_check") return checkProjectContext(server, context, arguments);
  if (name == "tavrine_format") return formatSource(server, arguments);
  if (name == "tavrine_symbols") return inspectSymbols(server, arguments);
  if (name == "tavrine_rename_plan") return planRename(server, arguments);
  if (name == "tavrine_test") return runTestsContext(server, context, arguments);
  if (name == "tavrine_run") {
    if (!server.config.allowRun) return toolError("tavrine_run requires --allow-run");
    return runProgramContext(server, context, arguments);
  }
  if (name == "tavrine_undo_edit") {
    if (server.config.readOnly) return toolError("tavrine_undo_edit is unavailable in read-only mode");
    return undoEdit(server, arguments);
  }
  if (name == "tavrine_apply_edits") {
    if (server.config.readOnly) return toolError("tavrine_apply_edits is unavailable in read-only mode");
    if (context.stopped()) return toolError(std::string(kCancelled));
    return applyEditsContext(server, context, arguments);
  }
  return toolError(fmt::format("unknown Tavrine tool {}", quote(name)));
}

}  // namespace

ToolOutcome callToolContext(Server& server, const Cancellation& context, std::string_view name,
                            const Json* arguments) {
  if (context.stopped()) return toolError(std::string(kCancelled));
  ToolOutcome outcome = runTool(server, context, name, arguments);
  // What an edit or an undo committed stands, deadline or not.
  if (name == "tavrine_apply_edits" || name == "tavrine_undo_edit") return outcome;
  if (context.stopped()) return toolError(std::string(kCancelled));
  return outcome;
}

}  // namespace tavrine::mcp
