// "tavrine_rename_plan": a rename as byte-range edits bound to the project
// revision, written nowhere.
#include <shared_mutex>

#include "tavrine/mcp/project_files.h"
#include "tavrine/mcp/tools/tools.h"
#include "tavrine/mcp/wire.h"

namespace tavrine::mcp {

namespace {

struct RenameArguments {
  std::string path;
  int64_t offset = 0;
  std::string newName;
  std::string revision;
};
void describeJson(jsonvalue::Fields& f, RenameArguments& a) {
  f.add("path", a.path).add("offset", a.offset).add("newName", a.newName).add("revision", a.revision);
}

}  // namespace

ToolOutcome planRename(Server& server, const Json* arguments) {
  RenameArguments args;
  if (auto decoded = decodeStrict(arguments, args); !decoded) return toolError(decoded.error());
  std::shared_lock lock(server.workspaceMu);
  auto ws = loadWorkspace(server.config);
  if (!ws) return toolError(ws.error());
  if (args.revision != ws->revision) return toolError("project revision is stale");
  auto path = cleanWorkspacePath(server.config, args.path, false);
  if (!path) return toolError(path.error());
  return needsLanguageService("tavrine_rename_plan");
}

}  // namespace tavrine::mcp
