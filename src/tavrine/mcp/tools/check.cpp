// "tavrine_check": the project's diagnostics, optionally over unsaved texts
// that replace or add modules for this check only.
#include <shared_mutex>

#include "language/service.h"
#include "runtimecontract/information.h"
#include "tavrine/mcp/language_values.h"
#include "tavrine/mcp/project_files.h"
#include "tavrine/mcp/tool_diagnostics.h"
#include "tavrine/mcp/tools/tools.h"
#include "tavrine/mcp/wire.h"
#include "support/utf8.h"

namespace tavrine::mcp {

namespace {

// An empty entry keeps the entry the workspace names, and an empty overlays map checks the files
// as they are on load. Each overlay maps a path to the full text of that module.
struct CheckArguments {
  std::string entry;
  std::map<std::string, std::string> overlays;
};
void describeJson(jsonvalue::Fields& f, CheckArguments& a) { f.add("entry", a.entry).add("overlays", a.overlays); }

}  // namespace

ToolOutcome checkProjectContext(Server& server, const Cancellation& context, const Json* arguments) {
  CheckArguments args;
  if (auto decoded = decodeStrict(arguments, args); !decoded) return toolError(decoded.error());
  std::shared_lock lock(server.workspaceMu);
  auto ws = loadWorkspace(server.config);
  if (!ws) return toolError(ws.error());
  // A copy, so the overlays change this check only: ws->sources and ws->revision stay as loaded.
  FileMap files = ws->sources;
  for (const auto& [rawPath, text] : args.overlays) {
    // The suffix and pkg/ rules below look at the cleaned path, not the raw one, so another
    // spelling of the same path gets the same answer. If two raw paths clean to one path, the
    // later in key order wins.
    auto path = cleanWorkspacePath(server.config, rawPath, false);
    if (!path) return toolError(path.error());
    if (!path->ends_with(".tvn")) return toolError("overlay path must end in .tvn: " + *path);
    if (path->starts_with("pkg/")) return toolError("package dependency sources cannot be overlaid: " + *path);
    // The limit counts bytes, and a text of exactly maxFileBytes still passes.
    if (text.size() > static_cast<size_t>(server.config.maxFileBytes) || !utf8::isValid(text))
      return toolError("overlay " + *path + " is oversized or invalid UTF-8");
    files[*path] = text;
  }
  std::string entry = ws->entry;
  if (!args.entry.empty()) {
    auto cleaned = cleanWorkspacePath(server.config, args.entry, false);
    if (!cleaned) return toolError(cleaned.error());
    entry = *cleaned;
  }
  // This runs after the overlays are merged, so an overlay may supply the entry itself. It also
  // keeps files.at(entry) below from throwing.
  if (!files.contains(entry)) return toolError("entry " + entry + " is not in the workspace or overlays");
  auto diagnostics = language::ProjectDiagnosticsContext(context, files, entry, !declaresTest(files.at(entry)), {});
  if (!diagnostics) return toolError(diagnostics.error());
  // Findings are a normal answer with ok false; toolError is kept for a check that could not be
  // carried out. The revision names the loaded workspace and does not reflect the overlays.
  return jsonObject({{"bytecodeVersion", jsonText(runtimecontract::Current("native").Bytecode)},
                     {"compilerVersion", jsonText(std::string(runtimecontract::kToolchainVersion))},
                     {"diagnostics", mcpDiagnostics(files, *diagnostics)},
                     {"entry", jsonText(entry)},
                     {"ok", jsonBool(diagnostics->empty())},
                     {"revision", jsonText(ws->revision)}});
}

}  // namespace tavrine::mcp
