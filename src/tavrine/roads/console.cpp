#include <unistd.h>

#include "tavrine/roads/front_ends.h"

namespace tavrine::cmd {

bool interactiveConsole() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1; }

}  // namespace tavrine::cmd
