#include "tavrine/roads/application_output.h"

#include <cstdlib>

#include "tavrine/output.h"

namespace tavrine::cmd {

int writeCLIResponse(const appvm::CLIResponse& response) {
  writeProgramOutput(response.Stdout, response.Stderr);
  if (response.ExitCode != 0) std::exit(static_cast<int>(response.ExitCode));
  return kExitOk;
}

}  // namespace tavrine::cmd
