// "tavrine_undo_edit": reverses the last committed edit, through the same
// journal, when the project still is exactly as that edit left it.
#include <mutex>

#include "tavrine/mcp/edits.h"
#include "tavrine/mcp/journal.h"
#include "tavrine/mcp/project_files.h"
#include "tavrine/mcp/tools/tools.h"
#include "tavrine/mcp/wire.h"

namespace tavrine::mcp {

namespace {

// Puts back the contents recorded in `server.lastUndo` and answers with the changes and the
// restored revision. Under the exclusive workspace lock and then the commit lock, it reads the
// project, compares it with the state recorded after the edit, commits the earlier contents and
// reads the project again. The record is dropped only when that second reading shows the expected
// revision; an earlier return leaves it in place.
struct UndoArguments {
  std::string revision;
};
void describeJson(jsonvalue::Fields& f, UndoArguments& a) { f.add("revision", a.revision); }

}  // namespace

ToolOutcome undoEdit(Server& server, const Json* arguments) {
  UndoArguments args;
  if (auto decoded = decodeStrict(arguments, args); !decoded) return toolError(decoded.error());
  std::unique_lock lock(server.workspaceMu);
  if (!server.lastUndo) return toolError("there is no MCP edit to undo");
  // A reference into the optional, so it must not be used after the reset at the end.
  const UndoTransaction& last = *server.lastUndo;
  // Held until the restored project has been read back: no other agent
  // server commits in between.
  auto commitLock = CommitLock::Take(server.config);
  if (!commitLock) return toolError(commitLock.error());
  auto ws = loadWorkspace(server.config);
  if (!ws) return toolError(ws.error());
  // Two conditions: the caller must name the edit that is recorded, and the project must still be
  // at that edit's revision.
  if (args.revision != last.afterRevision || ws->revision != last.afterRevision)
    return toolError("workspace changed after the edit; undo refused");
  for (const auto& [path, digest] : last.afterDigests) {
    auto current = ws->digests.find(path);
    // A path missing from the workspace reads as an empty digest, so it passes only where the
    // recorded digest is empty too.
    if ((current == ws->digests.end() ? std::string() : current->second) != digest)
      return toolError("workspace file " + path + " changed after the edit; undo refused");
  }
  FileMap newContents;
  EarlierContents earlier;
  std::vector<std::string> paths;
  std::vector<Json> changes;
  for (const auto& [path, text] : last.before) {
    paths.push_back(path);
    auto current = ws->files.find(path);
    const bool exists = current != ws->files.end();
    earlier[path] = exists ? std::optional(current->second) : std::nullopt;
    // A path without earlier text stays in `paths` but gets no new contents; its change is
    // reported as a delete.
    if (text) newContents[path] = *text;
    // Named from the undo's side: a file with no earlier text is deleted, one that is missing now
    // is created again, and the others are edited.
    const std::string_view kind = !text ? "delete" : exists ? "edit" : "create";
    changes.push_back(changeRecord(path, kind, exists ? std::string_view(current->second) : std::string_view(), text));
  }
  if (auto committed = commitCandidate(server.config, paths, newContents, earlier, last.modes); !committed)
    return toolError(committed.error());
  auto after = loadWorkspace(server.config);
  if (!after) return toolError(after.error());
  if (after->revision != last.beforeRevision) return toolError("undo did not restore the expected project revision");
  // From here a second call finds nothing to undo.
  server.lastUndo.reset();
  return jsonObject({{"changes", jsonList(std::move(changes))},
                     {"ok", jsonBool(true)},
                     {"revision", jsonText(after->revision)}});
}

}  // namespace tavrine::mcp
