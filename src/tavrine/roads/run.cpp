// `tavrine run FILE [-- ARG...]`: compiles a source program as an
// application and runs it by its surface.
#include <string>

#include "appvm/cli_run.h"
#include "appvm/session.h"
#include "tavrine/host/native_host.h"
#include "tavrine/output.h"
#include "tavrine/roads.h"
#include "tavrine/roads/application_output.h"
#include "tavrine/roads/bytecode_file.h"
#include "tavrine/roads/compile_chains.h"
#include "tavrine/roads/front_ends.h"
#include "tavrine/roads/source_workspace.h"

namespace tavrine::cmd {

namespace {


// The road once the host exists; the caller closes the host afterwards.
// `file` is the program as the user named it.
RoadOutcome runCompiled(const std::string& file, const std::string& entry, const bytecode::SourceMap& sourceMap,
                        const std::vector<std::string>& arguments, host::NativeHost& native) {
  auto compiled = compileApplicationContext(std::nullopt, entry, sourceMap);
  if (!compiled) return errorOutcome(compiled.error().message);
  auto module = std::make_shared<const bytecode::Module>(std::move(*compiled));
  if (!module->Application) return errorOutcome("application bytecode requires one named app");
  const std::string& surface = module->Application->Surface;

  if (surface == "cli") {
    auto response = appvm::RunCLI(&native, bytecode::DefaultLimits(), arguments, module);
    if (!response) return errorOutcome(response.error().message);
    return cliResponseOutcome(*response);
  }
  if (surface == "server") return errorOutcome("server applications must be run with tavrine serve");
  if (interactiveConsole()) {
    if (surface == "tui") {
      if (auto shown = runTerminalFrontEnd(module, native); !shown) return errorOutcome(shown.error().message);
      return {};
    }
    if (auto interpreter = findDesktopInterpreter()) {
      if (auto shown = runDesktopFrontEnd(module, native, *interpreter, file); !shown)
        return errorOutcome(shown.error().message);
      return {};
    }
  }
  // Started once and shown as it is: a pending command is not resumed here.
  auto session = appvm::New(&native, bytecode::DefaultLimits(), module);
  if (!session) return errorOutcome(session.error().message);
  auto snapshot = (*session)->Snapshot();
  if (!snapshot) return errorOutcome(snapshot.error().message);
  return jsonOutcome([&](json::Writer& w) {
    w.beginObject();
    w.key("ok");
    w.boolean(true);
    w.key("snapshot");
    appvm::writeSnapshotJson(w, *snapshot);
    w.endObject();
  });
}

}  // namespace

RoadOutcome runRoad(const std::string& file, std::span<const std::string> programArgs) {
  auto path = absolutePath(file);
  if (!path) return errorOutcome(path.error().message);
  auto workspace = loadSourceWorkspace(*path);
  if (!workspace) return errorOutcome(workspace.error().message);
  std::vector<std::string> arguments(programArgs.begin(), programArgs.end());
  host::SourceMap sources(workspace->sources.begin(), workspace->sources.end());
  host::NativeHost native = host::newNativeHost(workspace->root, arguments, &sources);
  RoadOutcome outcome = runCompiled(file, workspace->entry, workspace->sources, arguments, native);
  // The run's own outcome stands whatever closing the database says.
  (void)native.Close();
  return outcome;
}

}  // namespace tavrine::cmd
