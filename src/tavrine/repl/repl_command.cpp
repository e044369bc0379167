#include "tavrine/repl/repl_command.h"

#include <unistd.h>

#include <cerrno>

#include "tavrine/host/native_host.h"
#include "tavrine/host/posix_io.h"
#include "tavrine/repl/repl.h"
#include "tavrine/terminal/terminal_io.h"

namespace tavrine::repl {

cmd::RoadOutcome replCommand() {
  // A terminal, not merely a character device: `repl < /dev/null` is no
  // conversation and gets no banner.
  const bool interactive = ::isatty(STDIN_FILENO) == 1;
  host::NativeHost native = host::newNativeHost(".", {}, nullptr);
  const ReplOutput output = [](std::string_view text) -> Result<void> {
    if (!host::writeAll(STDOUT_FILENO, text)) return std::unexpected(terminal::streamError("write stdout", errno));
    return {};
  };
  Result<void> looped = runREPL(STDIN_FILENO, output, interactive, &native);
  Result<void> closed = native.Close();
  if (!looped) return cmd::errorOutcome(looped.error().message);
  if (!closed) return cmd::errorOutcome(closed.error().message);
  return {};
}

}  // namespace tavrine::repl
