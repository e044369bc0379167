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

// Runs TAVRINE_BIN with standard input and standard output opened on the
// given files (a path such as /dev/null or /dev/full; an empty output path
// gives a pipe whose reading end is already closed), capturing standard
// error. The status is -1 when the command ended by a signal.
CommandResult runTavrineRedirected(const std::vector<std::string>& args, const std::string& inputPath,
                                   const std::string& outputPath);

// Runs TAVRINE_BIN with standard input and standard output on a new pseudo
// terminal (so both are consoles), capturing standard error.
CommandResult runTavrineOnTerminal(const std::vector<std::string>& args);

}  // namespace tavrine::testing
