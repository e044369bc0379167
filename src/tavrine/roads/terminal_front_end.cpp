// A terminal application in a console is drawn on the process's own
// standard input and output.
#include <unistd.h>

#include "tavrine/roads/front_ends.h"
#include "tavrine/terminal/terminal_session.h"

namespace tavrine::cmd {

Result<void> runTerminalFrontEnd(std::shared_ptr<const bytecode::Module> module, bytecode::Host& host) {
  return terminal::runNativeTUI(&host, STDIN_FILENO, STDOUT_FILENO, std::move(module));
}

}  // namespace tavrine::cmd
