// `tavrine gui FILE|DIRECTORY [-- ARG...]`: a desktop application from
// source, a bytecode file or a release directory, always in a window
// (whether or not the command runs in a console).
#include <filesystem>
#include <system_error>
#include <vector>

#include "tavrine/desktop/display_check.h"
#include "tavrine/desktop/gui_session.h"
#include "tavrine/host/native_host.h"
#include "tavrine/roads/bytecode_file.h"
#include "tavrine/roads/compile_chains.h"
#include "tavrine/roads/executable_module.h"
#include "tavrine/roads/source_workspace.h"
#include "tavrine/roads.h"

namespace tavrine::cmd {

namespace {

// Kept without a newline: guiRoad adds one for its usage exit, while showGUI passes the text to
// fail as it is.
constexpr const char* kUsage = "usage: tavrine gui FILE|DIRECTORY [-- ARG...]";

// The text from the last "." after the last slash or backslash.
std::string_view extensionOf(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  size_t dot = path.rfind('.');
  // In "/a.b/prog" the dot at 2 lies before the slash at 4, so there is no extension. A name that
  // is all extension, such as "/x/.tvnc", still gives ".tvnc".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return path.substr(dot);
}

// Shows the application and closes the host on every path, so callers must not close it again.
Result<void> showAndClose(host::NativeHost& native, std::shared_ptr<const bytecode::Module> module,
                          std::string_view file) {
  Result<void> shown;
  // The display test applies to modules with a gui application; anything else goes straight to
  // runNativeGUI, whatever the state of the display.
  if (!module || !module->Application || module->Application->Surface != "gui" ||
      !desktop::nativeGUIChecksDisplay())
    shown = desktop::runNativeGUI(&native, std::move(module));
  else if (auto problem = desktop::nativeGUIDisplayProblem())
    shown = fail(desktop::nativeGUINoDisplayMessage(*problem, file));
  else
    shown = desktop::runNativeGUI(&native, std::move(module));
  // The close comes before either result is looked at, so a failed show still releases the host.
  // When both fail, the show's error is the one returned.
  Result<void> closed = native.Close();
  if (!shown) return shown;
  return closed;
}

Result<void> showGUI(std::span<const std::string> words) {
  if (words.empty() || (words.size() > 1 && words[1] != "--")) return fail(kUsage);
  std::vector<std::string> arguments;
  // For "app.tvn -- a b" the program gets a and b; a lone trailing "--" gives it no arguments.
  if (words.size() > 2) arguments.assign(words.begin() + 2, words.end());

  auto path = absolutePath(words[0]);
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  const auto status = std::filesystem::status(*path, ec);
  if (ec) return fail(*path + ": " + ec.message());

  // The name decides here: a plain file without the ".tvnc" extension is compiled as source, even
  // though loadExecutableModule would take bytecode under another name.
  if (!std::filesystem::is_directory(status) && extensionOf(*path) != ".tvnc") {
    auto workspace = loadSourceWorkspace(*path);
    if (!workspace) return std::unexpected(workspace.error());
    auto compiled = compileApplicationContext(std::nullopt, workspace->entry, workspace->sources);
    if (!compiled) return std::unexpected(compiled.error());
    auto module = std::make_shared<const bytecode::Module>(std::move(*compiled));
    host::SourceMap sources(workspace->sources.begin(), workspace->sources.end());
    host::NativeHost native = host::newNativeHost(workspace->root, arguments, &sources);
    return showAndClose(native, std::move(module), words[0]);
  }
  auto loaded = loadExecutableModule(*path);
  if (!loaded) return std::unexpected(loaded.error());
  // An artifact has no workspace on disk to read, so the host's sources come from the module
  // itself.
  host::SourceMap sources(loaded->module->Sources.begin(), loaded->module->Sources.end());
  host::NativeHost native = newArtifactHost(*loaded, arguments, &sources);
  // The host and the source map are locals here; showAndClose closes the host before either is
  // destroyed.
  return showAndClose(native, loaded->module, words[0]);
}

}  // namespace

RoadOutcome guiRoad(std::span<const std::string> words) {
  // A fault in the words is a usage exit like every other command's, with
  // the gui command's own usage line.
  if (words.empty() || (words.size() > 1 && words[1] != "--"))
    return RoadOutcome{kExitUsage, {}, std::string(kUsage) + "\n"};
  // The words are in order by now, so what can still fail is loading, compiling, showing or
  // closing, and that takes the common error outcome.
  auto shown = showGUI(words);
  return shown ? RoadOutcome{} : errorOutcome(shown.error().message);
}

}  // namespace tavrine::cmd
