// Where `run` and `exec` hand desktop and terminal applications to the
// screen: the console test and the two front ends.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bytecode/module.h"
#include "bytecode/vm/executor.h"
#include "support/error.h"

namespace tavrine::cmd {

// Standard input and standard output are both terminals. A character
// device is not enough: /dev/null is one too.
bool interactiveConsole();

// The Tcl/Tk interpreter the desktop front end would start, if any.
std::optional<std::string> findDesktopInterpreter();

// Drive the application on the console or in a window until it ends.
Result<void> runTerminalFrontEnd(std::shared_ptr<const bytecode::Module> module, bytecode::Host& host);
// Without a display to show the window on, one line saying so and how
// else to see the application `file`.
Result<void> runDesktopFrontEnd(std::shared_ptr<const bytecode::Module> module, bytecode::Host& host,
                                const std::string& interpreter, std::string_view file);

}  // namespace tavrine::cmd
