// "tavrine_rename_plan": a rename as byte-range edits bound to the project
// revision, written nowhere.
#include <shared_mutex>

#include "language/service.h"
#include "tavrine/mcp/project_files.h"
#include "tavrine/mcp/tools/tools.h"
#include "tavrine/mcp/wire.h"

namespace tavrine::mcp {

namespace {

// The offset counts bytes from the start of the file at path, and revision must be the one an
// earlier answer gave for the project.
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
  // An offset means something only for the exact texts the caller saw, so this comes before the
  // position is used. An empty revision is not a way round it: it is compared like any other.
  if (args.revision != ws->revision) return toolError("project revision is stale");
  auto path = cleanWorkspacePath(server.config, args.path, false);
  if (!path) return toolError(path.error());
  // The rename is worked out over ws->sources, which holds package modules too, so uses in
  // packages are found and can be refused below.
  auto edits = language::Rename(ws->sources, *path, args.offset, args.newName);
  if (!edits) return toolError(edits.error());
  std::vector<Json> planned;
  for (const language::Edit& e : *edits) {
    // One edit in a package rejects the whole plan, since renaming only the project's share would
    // leave the names out of step.
    if (!ws->files.contains(e.path)) return toolError("rename crosses into read-only package source " + e.path);
    auto source = ws->sources.find(e.path);
    const int64_t size = source == ws->sources.end() ? 0 : static_cast<int64_t>(source->second.size());
    const int64_t start = e.span.start.offset, end = e.span.end.offset;
    // The range is half open and in bytes: in a source of 10 bytes, 8 to 10 is accepted and 8 to
    // 11 is not. An empty range passes as an insertion. The check must come before the casts
    // below, where a negative number would turn into a huge size_t.
    if (start < 0 || end < start || end > size) return toolError("language service returned an invalid rename range");
    // All offsets refer to the texts as loaded, not to texts with earlier edits applied. Whoever
    // applies several edits to one file has to allow for the shift, for example by working from
    // the last to the first.
    planned.push_back(jsonObject({{"end", jsonInt(end)},
                                  {"expected", jsonText(source->second.substr(static_cast<size_t>(start),
                                                                              static_cast<size_t>(end - start)))},
                                  {"path", jsonText(e.path)},
                                  {"replacement", jsonText(e.newText)},
                                  {"start", jsonInt(start)}}));
  }
  return jsonObject({{"edits", jsonList(std::move(planned))},
                     {"ok", jsonBool(true)},
                     {"revision", jsonText(ws->revision)}});
}

}  // namespace tavrine::mcp
