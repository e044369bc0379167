/*
 * Finds the window's Tcl script by name among the embedded files and returns its bytes, or nothing
 * when it is absent.
 */
#include "tavrine/desktop/gui_script.h"

#include <span>

#include "support/embedded.h"

namespace tavrine::desktop::embedded {
std::span<const tavrine::embedded::File> files();
}  // namespace tavrine::desktop::embedded

namespace tavrine::desktop {

std::string_view nativeGUIScript() {
  for (const tavrine::embedded::File& f : embedded::files())
    if (f.path == "desktop.tcl") return f.bytes;
  return {};
}

}  // namespace tavrine::desktop
