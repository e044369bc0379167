// `tavrine exec FILE|DIRECTORY [-- ARG...]`: runs a compiled artifact
// without compiling. A desktop or terminal application in a console goes
// to its front end; otherwise it is settled and its snapshot printed.
#include <filesystem>
#include <memory>
#include <optional>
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

// The front end's road; nothing when the artifact is not one for the screen.
std::optional<RoadOutcome> runOnScreen(const ExecutableModule& loaded, std::span<const std::string> programArgs) {
  const auto& app = loaded.module->Application;
  if (!app) return std::nullopt;
  std::optional<std::string> interpreter;
  if (app->Surface == "gui") interpreter = findDesktopInterpreter();
  if (app->Surface != "tui" && !interpreter) return std::nullopt;
  host::SourceMap sources(loaded.module->Sources.begin(), loaded.module->Sources.end());
  host::NativeHost native =
      newArtifactHost(loaded, std::vector<std::string>(programArgs.begin(), programArgs.end()), &sources);
  Result<void> shown = interpreter ? runDesktopFrontEnd(loaded.module, native, *interpreter, loaded.artifact)
                                   : runTerminalFrontEnd(loaded.module, native);
  Result<void> closed = native.Close();
  if (!shown) return errorOutcome(shown.error().message);
  if (!closed) return errorOutcome(closed.error().message);
  return RoadOutcome{};
}

}  // namespace

RoadOutcome execRoad(const std::string& file, std::span<const std::string> programArgs) {
  auto path = absolutePath(file);
  if (!path) return errorOutcome(path.error().message);
  auto loaded = loadExecutableModule(*path);
  if (!loaded) return errorOutcome(loaded.error().message);
  if (interactiveConsole()) {
    if (auto shown = runOnScreen(*loaded, programArgs)) return std::move(*shown);
  }
  auto executed = executeLoaded(*loaded, programArgs);
  if (!executed) return errorOutcome(executed.error().message);
  if (auto* response = std::get_if<appvm::CLIResponse>(&*executed)) return cliResponseOutcome(*response);
  // Streamed: an entry's value nested 200,000 deep is 52 MB of indented
  // text, written a chunk at a time as the walk makes it.
  // The module stays with the value it made until the value is written
  // (and, as members go in reverse, outlives it).
  struct Written {
    std::shared_ptr<const bytecode::Module> module;
    ExecutedFile result;
  };
  auto written = std::make_shared<const Written>(Written{loaded->module, std::move(*executed)});
  return streamedJsonOutcome([written](json::Writer& w) {
    const ExecutedFile* result = &written->result;
    w.beginObject();
    w.key("ok");
    w.boolean(true);
    w.key("value");
    if (auto* snapshot = std::get_if<appvm::Snapshot>(result)) {
      appvm::writeSnapshotJson(w, *snapshot);
    } else {
      bytecode::vm::writePublicJson(w, std::get<value::Value>(*result));
    }
    w.endObject();
  });
}

}  // namespace tavrine::cmd
