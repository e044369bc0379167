/*
 * Answers from the process's standard descriptors on each call; no result is kept here.
 */
#include <unistd.h>

#include "tavrine/roads/front_ends.h"
#include "tavrine/terminal/terminal_mode.h"

namespace tavrine::cmd {

bool interactiveConsole() { return terminal::isInteractiveTerminal(STDIN_FILENO, STDOUT_FILENO); }

}  // namespace tavrine::cmd
