// This build has no desktop front end: a desktop application never finds
// its interpreter, and so prints its snapshot.
#include "tavrine/roads/front_ends.h"

namespace tavrine::cmd {

std::optional<std::string> findDesktopInterpreter() { return std::nullopt; }

Result<void> runDesktopFrontEnd(std::shared_ptr<const bytecode::Module>, bytecode::Host&, const std::string&) {
  return fail("the desktop front end is not available in this build");
}

}  // namespace tavrine::cmd
