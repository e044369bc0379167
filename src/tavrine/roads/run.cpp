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

int runRoad(const std::string& file, std::span<const std::string> programArgs) {
  auto path = absolutePath(file);
  if (!path) errorExit(path.error().message);
  auto workspace = loadSourceWorkspace(*path);
  if (!workspace) errorExit(workspace.error().message);
  std::vector<std::string> arguments(programArgs.begin(), programArgs.end());
  host::SourceMap sources(workspace->sources.begin(), workspace->sources.end());
  host::NativeHost native = host::newNativeHost(workspace->root, arguments, &sources);

  auto compiled = compileApplicationContext(std::nullopt, workspace->entry, workspace->sources);
  if (!compiled) errorExit(compiled.error().message);
  auto module = std::make_shared<const bytecode::Module>(std::move(*compiled));
  if (!module->Application) errorExit("application bytecode requires one named app");
  const std::string& surface = module->Application->Surface;

  if (surface == "cli") {
    auto response = appvm::RunCLI(&native, bytecode::DefaultLimits(), arguments, module);
    if (!response) errorExit(response.error().message);
    writeCLIResponse(*response);  // a non-zero exit code ends the process here
    (void)native.Close();
    return kExitOk;
  }
  if (surface == "server") errorExit("server applications must be run with tavrine serve");
  if (interactiveConsole()) {
    if (surface == "tui") {
      if (auto shown = runTerminalFrontEnd(module, native); !shown) errorExit(shown.error().message);
      (void)native.Close();
      return kExitOk;
    }
    if (auto interpreter = findDesktopInterpreter()) {
      if (auto shown = runDesktopFrontEnd(module, native, *interpreter); !shown) errorExit(shown.error().message);
      (void)native.Close();
      return kExitOk;
    }
  }
  // Started once and shown as it is: a pending command is not resumed here.
  auto session = appvm::New(&native, bytecode::DefaultLimits(), module);
  if (!session) errorExit(session.error().message);
  auto snapshot = (*session)->Snapshot();
  if (!snapshot) errorExit(snapshot.error().message);
  writeJSON([&](json::Writer& w) {
    w.beginObject();
    w.key("ok");
    w.boolean(true);
    w.key("snapshot");
    appvm::writeSnapshotJson(w, *snapshot);
    w.endObject();
  });
  session->reset();
  (void)native.Close();
  return kExitOk;
}

}  // namespace tavrine::cmd
