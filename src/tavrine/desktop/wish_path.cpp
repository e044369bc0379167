/*
 * Settles which Tcl/Tk interpreter to run: the one named in the environment, or else the first
 * known name that host::LookPath finds.
 */
#include "tavrine/desktop/wish_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "tavrine/host/child_process.h"
#include "tavrine/host/posix_io.h"

namespace tavrine::desktop {

Result<std::string> lookUpProgram(std::string_view name, std::string_view searchPath) {
  if (name.find('/') == std::string_view::npos) return host::LookPath(name, searchPath);
  const std::string path(name);
  const std::string quoted = "exec: \"" + path + "\": ";
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return fail(quoted + host::platformError("stat", path, errno).message);
  // Directories usually pass the X_OK test as well, where it means permission to search, so they
  // are refused separately.
  if (S_ISDIR(st.st_mode) || ::access(path.c_str(), X_OK) != 0) return fail(quoted + "permission denied");
  return path;
}

Result<std::string> nativeWishPath() {
  const char* pathVariable = std::getenv("PATH");
  const std::string_view searchPath = pathVariable ? pathVariable : "";
  if (const char* chosen = std::getenv("TAVRINE_WISH"); chosen && *chosen) {
    auto found = lookUpProgram(chosen, searchPath);
    // A bad setting is reported under the variable's name instead of falling back to another
    // interpreter, so the user learns that the choice did not work.
    if (!found) return std::unexpected(wrap("TAVRINE_WISH", found.error()));
    return found;
  }
  for (std::string_view name : {"wish", "wish8.6", "wish86"})
    if (auto found = host::LookPath(name, searchPath)) return found;
  return fail("native gui needs Tcl/Tk (the 'wish' executable was not found)");
}

}  // namespace tavrine::desktop
