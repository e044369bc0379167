/*
 * Maps an application's response onto a road outcome.
 */
#include "tavrine/roads/application_output.h"

namespace tavrine::cmd {

RoadOutcome cliResponseOutcome(const appvm::CLIResponse& response) {
  // Nonzero exit codes take this same path.
  return programOutcome(response.Stdout, response.Stderr, static_cast<int>(response.ExitCode));
}

}  // namespace tavrine::cmd
