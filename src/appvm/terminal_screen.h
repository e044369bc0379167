// The runtime draws the shared screen records (screenmodel), which the
// checking session's application model draws too.
#pragma once

#include "screenmodel/terminal_screen.h"

namespace tavrine::appvm {

using screenmodel::TerminalCell;
using screenmodel::TerminalCursor;
using screenmodel::TerminalPane;
using screenmodel::TerminalScreen;
using screenmodel::writeTerminalJson;

}  // namespace tavrine::appvm
