// "tavrine_project": the project's files, digests, entry and versions,
// without compiling, parsing or writing anything.
#include <mutex>
#include <shared_mutex>

#include "runtimecontract/information.h"
#include "tavrine/mcp/project_files.h"
#include "tavrine/mcp/tools/tools.h"

namespace tavrine::mcp {

// Everything reported comes from one loadWorkspace call under the shared lock, so files, digests
// and revision describe the same state.
ToolOutcome inspectProject(Server& server) {
  std::shared_lock lock(server.workspaceMu);
  auto ws = loadWorkspace(server.config);
  if (!ws) return toolError(ws.error());
  std::vector<Json> files;
  // Lists ws->files, which leaves out package sources. Each path there must have an entry in
  // ws->digests, because at() throws on a missing key.
  for (const auto& [path, text] : ws->files)
    files.push_back(jsonObject({{"bytes", jsonInt(static_cast<int64_t>(text.size()))},
                                {"digest", jsonText(ws->digests.at(path))},
                                {"path", jsonText(path)}}));
  // Looks a file up by its digest, so presence is told without reading its text again. An absent
  // file gives present false and no digest key, rather than an empty digest.
  auto presence = [&](const std::string& file) {
    auto it = ws->digests.find(file);
    if (it == ws->digests.end()) return jsonObject({{"present", jsonBool(false)}});
    return jsonObject({{"digest", jsonText(it->second)}, {"present", jsonBool(true)}});
  };
  const std::string& root = server.config.root;
  const size_t slash = root.find_last_of('/');
  // The project is named after the last part of its root: "/srv/shop" gives "shop", and a root
  // without a slash is used whole. For "/" the part after the slash is empty, which the next line
  // handles.
  std::string name = slash == std::string::npos ? root : root.substr(slash + 1);
  if (name.empty()) name = root;  // the file system's own root
  JsonMembers result{
      {"bytecodeVersion", jsonText(runtimecontract::Current("native").Bytecode)},
      {"compilerVersion", jsonText(std::string(runtimecontract::kToolchainVersion))},
      {"entry", jsonText(ws->entry)},
      {"files", jsonList(std::move(files))},
      {"lock", presence("tavrine.lock")},
      {"manifest", presence("tavrine.json")},
      {"name", jsonText(std::move(name))},
      {"ok", jsonBool(true)},
      {"readOnly", jsonBool(server.config.readOnly)},
      {"revision", jsonText(ws->revision)},
      {"runEnabled", jsonBool(server.config.allowRun)},
  };
  // Documents the tools do not read, so an agent knows they exist unread.
  if (!ws->leftOut.empty()) {
    // The leftOut key is added only when something was left out, so its absence means there is
    // nothing to report. Each item pairs a path with the reason for it.
    std::vector<Json> left;
    for (const auto& [path, why] : ws->leftOut)
      left.push_back(jsonObject({{"path", jsonText(path)}, {"reason", jsonText(why)}}));
    result.emplace("leftOut", jsonList(std::move(left)));
  }
  return jsonObject(std::move(result));
}

}  // namespace tavrine::mcp
