// How the run and exec roads hand a command-line application's response to
// the process: its two texts exactly as returned, then its exit code.
#pragma once

#include "appvm/cli_run.h"
#include "tavrine/output.h"

namespace tavrine::cmd {

// Standard output, then standard error, and the exit code as the status.
RoadOutcome cliResponseOutcome(const appvm::CLIResponse& response);

}  // namespace tavrine::cmd
