// How the run and exec roads hand a command-line application's response to
// the process: its two texts exactly as returned, then its exit code.
#pragma once

#include "appvm/cli_run.h"

namespace tavrine::cmd {

// Writes standard output, then standard error (a failed write is an error
// exit); a non-zero exit code ends the process at once. Returns 0.
int writeCLIResponse(const appvm::CLIResponse& response);

}  // namespace tavrine::cmd
