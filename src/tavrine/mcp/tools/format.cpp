// "tavrine_format": the canonical text of one file (or of a text the caller
// gives) as a complete-file edit, written nowhere.
#include <shared_mutex>

#include "phase0/syntax/format.h"
#include "tavrine/mcp/project_files.h"
#include "tavrine/mcp/tool_diagnostics.h"
#include "tavrine/mcp/tools/tools.h"
#include "tavrine/mcp/wire.h"

namespace tavrine::mcp {

namespace {

// An empty expectedDigest skips the staleness check. The content is optional rather than an empty
// string so that an empty text can be formatted as well.
struct FormatArguments {
  std::string path;
  std::string expectedDigest;
  std::optional<std::string> content;  // null counts as absent
};
void describeJson(jsonvalue::Fields& f, FormatArguments& a) {
  f.add("path", a.path).add("expectedDigest", a.expectedDigest).add("content", a.content);
}

}  // namespace

ToolOutcome formatSource(Server& server, const Json* arguments) {
  FormatArguments args;
  if (auto decoded = decodeStrict(arguments, args); !decoded) return toolError(decoded.error());
  std::shared_lock lock(server.workspaceMu);
  auto ws = loadWorkspace(server.config);
  if (!ws) return toolError(ws.error());
  // The path is cleaned even when content is given, since it labels the diagnostics and the edit.
  auto path = cleanWorkspacePath(server.config, args.path, false);
  if (!path) return toolError(path.error());
  std::string text;
  // Given content wins over the file on disk, and then the path need not exist. Without it the
  // text comes from ws->files, not ws->sources, so package sources are reported as missing.
  if (args.content) {
    text = *args.content;
  } else if (auto it = ws->files.find(*path); it != ws->files.end()) {
    text = it->second;
  } else {
    return toolError("source file does not exist: " + *path);
  }
  // The digest is of the text being formatted; with content given, expectedDigest is therefore
  // compared with that content and not with the stored file.
  const std::string digest = mcpDigest(text);
  if (!args.expectedDigest.empty() && args.expectedDigest != digest)
    return toolError("source digest is stale for " + *path);
  phase0::FormatResult formatted = phase0::Format(text);
  if (!formatted.diagnostics.empty()) {
    // The formatter sees only the text, so the path has to be filled in before the diagnostics are
    // converted. No edit is returned in this case.
    for (auto& d : formatted.diagnostics) d.path = *path;
    return jsonObject({{"diagnostics", mcpDiagnostics(FileMap{{*path, text}}, formatted.diagnostics)},
                       {"digest", jsonText(digest)},
                       {"ok", jsonBool(false)},
                       {"path", jsonText(*path)}});
  }
  // The edit spans the old text in bytes: for a source of 120 bytes it runs from 0 to 120, however
  // long the replacement is. The expected field carries the old text, so whoever applies the edit
  // can compare first.
  Json edit = jsonObject({{"end", jsonInt(static_cast<int64_t>(text.size()))},
                          {"expected", jsonText(text)},
                          {"path", jsonText(*path)},
                          {"replacement", jsonText(formatted.text)},
                          {"start", jsonInt(0)}});
  // A text already in canonical form still gets an edit, and then digest and resultDigest are
  // equal.
  return jsonObject({{"content", jsonText(formatted.text)},
                     {"digest", jsonText(digest)},
                     {"edit", std::move(edit)},
                     {"ok", jsonBool(true)},
                     {"path", jsonText(*path)},
                     {"resultDigest", jsonText(mcpDigest(formatted.text))}});
}

}  // namespace tavrine::mcp
