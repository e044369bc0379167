// `tavrine check FILE`: the project's diagnostics as one JSON object, with
// status 1 when there are any.
#include "language/service.h"
#include "phase0/syntax/syntax_json.h"
#include "tavrine/output.h"
#include "tavrine/roads.h"
#include "tavrine/roads/bytecode_file.h"
#include "tavrine/roads/source_workspace.h"

namespace tavrine::cmd {

RoadOutcome checkRoad(const std::string& file) {
  auto path = absolutePath(file);
  if (!path) return errorOutcome(path.error().message);
  auto workspace = loadSourceWorkspace(*path);
  if (!workspace) return errorOutcome(workspace.error().message);
  // `check` takes only its file: the program gets no arguments.
  std::vector<phase0::Diagnostic> diagnostics =
      language::ProjectDiagnostics(workspace->sources, workspace->entry, true, {});
  if (diagnostics.empty()) {
    return jsonOutcome([](json::Writer& w) {
      w.beginObject();
      w.key("ok");
      w.boolean(true);
      w.endObject();
    });
  }
  RoadOutcome outcome = jsonOutcome([&](json::Writer& w) {
    w.beginObject();
    w.key("diagnostics");
    w.beginArray();
    for (const auto& d : diagnostics) phase0::writeDiagnostic(w, d);
    w.endArray();
    w.key("ok");
    w.boolean(false);
    w.endObject();
  });
  if (outcome.status == kExitOk) outcome.status = kExitError;
  return outcome;
}

}  // namespace tavrine::cmd
