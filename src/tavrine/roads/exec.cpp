// `tavrine exec FILE|DIRECTORY [-- ARG...]`: runs a compiled artifact
// without compiling. A desktop or terminal application in a console goes
// to its front end; otherwise it is settled and its snapshot printed.
#include <filesystem>
#include <string>

#include "bytecode/vm/value_ops.h"
#include "tavrine/host/native_host.h"
#include "tavrine/output.h"
#include "tavrine/roads.h"
#include "tavrine/roads/application_output.h"
#include "tavrine/roads/bytecode_file.h"
#include "tavrine/roads/executable_module.h"
#include "tavrine/roads/front_ends.h"

namespace tavrine::cmd {

namespace {

// The front end's road; false when the artifact is not one for the screen.
bool runOnScreen(const ExecutableModule& loaded, std::span<const std::string> programArgs) {
  const auto& app = loaded.module->Application;
  if (!app) return false;
  std::optional<std::string> interpreter;
  if (app->Surface == "gui") interpreter = findDesktopInterpreter();
  if (app->Surface != "tui" && !interpreter) return false;
  host::SourceMap sources(loaded.module->Sources.begin(), loaded.module->Sources.end());
  host::NativeHost native =
      host::newNativeHost(std::filesystem::path(loaded.artifact).parent_path().string(),
                          std::vector<std::string>(programArgs.begin(), programArgs.end()), &sources);
  Result<void> shown = interpreter ? runDesktopFrontEnd(loaded.module, native, *interpreter)
                                   : runTerminalFrontEnd(loaded.module, native);
  Result<void> closed = native.Close();
  if (!shown) errorExit(shown.error().message);
  if (!closed) errorExit(closed.error().message);
  return true;
}

}  // namespace

int execRoad(const std::string& file, std::span<const std::string> programArgs) {
  auto path = absolutePath(file);
  if (!path) errorExit(path.error().message);
  auto loaded = loadExecutableModule(*path);
  if (!loaded) errorExit(loaded.error().message);
  if (interactiveConsole() && runOnScreen(*loaded, programArgs)) return kExitOk;
  auto executed = executeLoaded(*loaded, programArgs);
  if (!executed) errorExit(executed.error().message);
  if (auto* response = std::get_if<appvm::CLIResponse>(&*executed)) return writeCLIResponse(*response);
  writeJSON([&](json::Writer& w) {
    w.beginObject();
    w.key("ok");
    w.boolean(true);
    w.key("value");
    if (auto* snapshot = std::get_if<appvm::Snapshot>(&*executed)) {
      appvm::writeSnapshotJson(w, *snapshot);
    } else {
      bytecode::vm::writePublicJson(w, std::get<value::Value>(*executed));
    }
    w.endObject();
  });
  return kExitOk;
}

}  // namespace tavrine::cmd
