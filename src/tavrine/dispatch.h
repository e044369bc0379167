// Picks the subcommand from the first word and hands it the rest.
#pragma once

#include <string>
#include <vector>

namespace tavrine::cmd {

// Words 1 onward of the argument vector (word 0, the program's path, is
// never looked at). Returns the exit status; usage and error exits end the
// process directly.
int dispatch(const std::vector<std::string>& words);

}  // namespace tavrine::cmd
