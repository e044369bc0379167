// A desktop application in a console is shown in a window when a Tcl/Tk
// interpreter can be found.
#include "tavrine/desktop/display_check.h"
#include "tavrine/desktop/gui_session.h"
#include "tavrine/desktop/wish_path.h"
#include "tavrine/roads/front_ends.h"

namespace tavrine::cmd {

std::optional<std::string> findDesktopInterpreter() {
  auto found = desktop::nativeWishPath();
  if (!found) return std::nullopt;
  return std::move(*found);
}

Result<void> runDesktopFrontEnd(std::shared_ptr<const bytecode::Module> module, bytecode::Host& host,
                                const std::string& interpreter, std::string_view file) {
  if (desktop::nativeGUIChecksDisplay())
    if (auto problem = desktop::nativeGUIDisplayProblem())
      return fail(desktop::nativeGUINoDisplayMessage(*problem, file));
  return desktop::runNativeGUI(&host, std::move(module), desktop::nativeGUIOptions{.interpreter = interpreter});
}

}  // namespace tavrine::cmd
