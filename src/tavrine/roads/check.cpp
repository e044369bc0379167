// `tavrine check FILE`: the project's diagnostics as one JSON object, with
// status 1 when there are any.
#include "language/service.h"
#include "phase0/syntax/syntax_json.h"
#include "tavrine/output.h"
#include "tavrine/roads.h"
#include "tavrine/roads/bytecode_file.h"
#include "tavrine/roads/source_workspace.h"

namespace tavrine::cmd {

int checkRoad(const std::string& file) {
  auto path = absolutePath(file);
  if (!path) errorExit(path.error().message);
  auto workspace = loadSourceWorkspace(*path);
  if (!workspace) errorExit(workspace.error().message);
  // `check` takes only its file: the program gets no arguments.
  std::vector<phase0::Diagnostic> diagnostics = language::ProjectDiagnostics(workspace->sources, workspace->entry, true, {});
  if (diagnostics.empty()) {
    writeJSON([](json::Writer& w) {
      w.beginObject();
      w.key("ok");
      w.boolean(true);
      w.endObject();
    });
    return kExitOk;
  }
  writeJSON([&](json::Writer& w) {
    w.beginObject();
    w.key("diagnostics");
    w.beginArray();
    for (const auto& d : diagnostics) phase0::writeDiagnostic(w, d);
    w.endArray();
    w.key("ok");
    w.boolean(false);
    w.endObject();
  });
  return kExitError;
}

}  // namespace tavrine::cmd
