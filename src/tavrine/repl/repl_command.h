// `tavrine repl`: the loop on the process's standard input and output.
#pragma once

#include "tavrine/output.h"

namespace tavrine::repl {

// Prompts and the banner only when standard input is a terminal; a native
// host rooted at the current directory, closed when the loop ends. The
// loop prints as it goes; the outcome carries only a failure.
cmd::RoadOutcome replCommand();

}  // namespace tavrine::repl
