// Whether a window can be shown at all. Without a display the interpreter
// would die in its start-up with a stack trace; the command says instead,
// in one line, how else to see the application.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrine::desktop {

// Nothing when the X display named by DISPLAY takes connections (or is not
// a local one, which is left to the interpreter); else the reason, such as
// "DISPLAY is not set".
std::optional<std::string> nativeGUIDisplayProblem();

// The line for a desktop application `file` that has no display to go to.
std::string nativeGUINoDisplayMessage(std::string_view reason, std::string_view file);

// The check is made for the interpreter found on the search path; one that
// TAVRINE_WISH names may draw anywhere (under xvfb-run, on another
// machine) and is trusted to know.
bool nativeGUIChecksDisplay();

}  // namespace tavrine::desktop
