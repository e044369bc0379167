// Runs the built `tavrine` with arguments and captures what it prints.
#pragma once

#include <string>
#include <vector>

namespace tavrine::testing {

struct CommandResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs TAVRINE_BIN with `args` (no shell), feeding `input` on standard input;
// `environment` holds NAME=VALUE settings added for the command.
CommandResult runTavrine(const std::vector<std::string>& args, const std::string& input = "",
                         const std::string& workingDirectory = "",
                         const std::vector<std::string>& environment = {});

}  // namespace tavrine::testing
