// This build has neither front end: a desktop application never finds its
// interpreter (and so prints its snapshot), and a terminal application in
// a console fails plainly.
#include "tavrine/roads/front_ends.h"

namespace tavrine::cmd {

std::optional<std::string> findDesktopInterpreter() { return std::nullopt; }

Result<void> runTerminalFrontEnd(std::shared_ptr<const bytecode::Module>, bytecode::Host&) {
  return fail("the terminal front end is not available in this build");
}

Result<void> runDesktopFrontEnd(std::shared_ptr<const bytecode::Module>, bytecode::Host&, const std::string&) {
  return fail("the desktop front end is not available in this build");
}

}  // namespace tavrine::cmd
