// Finding the Tcl/Tk interpreter that draws the window.
#pragma once

#include <string>
#include <string_view>

#include "support/error.h"

namespace tavrine::desktop {

// TAVRINE_WISH when it is set and not empty (nothing else is tried then),
// else "wish", "wish8.6" and "wish86" on the search path, in this order.
Result<std::string> nativeWishPath();

// An executable program: a name with a slash is taken as a path, a bare
// name is looked up on `searchPath`.
Result<std::string> lookUpProgram(std::string_view name, std::string_view searchPath);

}  // namespace tavrine::desktop
