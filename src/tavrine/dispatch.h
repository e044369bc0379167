// Picks the subcommand from the first word and hands it the rest.
#pragma once

#include <string>
#include <vector>

#include "tavrine/output.h"

namespace tavrine::cmd {

// Words 1 onward of the argument vector (word 0, the program's path, is
// never looked at). Runs the subcommand and returns what it would print and
// its status, printing nothing itself (see output.h for the few roads that
// talk to the console while they run).
RoadOutcome runCommandLine(const std::vector<std::string>& words);

// The process's dispatcher: runs the command line, writes its outcome and
// returns the exit status.
int dispatch(const std::vector<std::string>& words);

}  // namespace tavrine::cmd
