/*
 * Finds out whether a window could open by connecting to the local X server's socket. It reports a
 * problem only when DISPLAY is unset or empty, or when a local server takes neither connection; a
 * name it cannot read or a remote host counts as no problem.
 */
#include "tavrine/desktop/display_check.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace tavrine::desktop {

namespace {

// A connection to a local X server's socket, abstract first (as Xlib
// tries), then in the file system.
bool localServerAnswers(std::string_view number) {
  const std::string path = "/tmp/.X11-unix/X" + std::string(number);
  for (bool abstract : {true, false}) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;  // no way to tell: let the interpreter try
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    // There is no length check here: the caller's limit of six digits keeps the path to 16 + 6 =
    // 22 bytes, well within sun_path.
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    // An abstract name starts with a zero byte and ends where the length says, so a counted
    // terminator would name another socket. For display 0 the path has 17 bytes, and 18 are
    // counted after the family.
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    if (connected) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> nativeGUIDisplayProblem() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return std::string("DISPLAY is not set");
  std::string_view name(display);
  const size_t colon = name.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = name.substr(0, colon);
  std::string_view number = name.substr(colon + 1);
  // Cuts off the screen: unix:1.0 has host unix and number 1.
  number = number.substr(0, number.find('.'));
  if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos || number.size() > 6)
    return std::nullopt;
  // Only a local server is checked here; a remote one is the interpreter's.
  if (!host.empty() && host != "unix") return std::nullopt;
  if (localServerAnswers(number)) return std::nullopt;
  return "no X server answers on DISPLAY " + std::string(name);
}

std::string nativeGUINoDisplayMessage(std::string_view reason, std::string_view file) {
  std::string m = "no display is available for the desktop window (";
  m += reason;
  m += "); to see the app without one, write its first screen as HTML with `tavrine render ";
  m += file.empty() ? "FILE" : file;
  m += " -o page.html`, or make it a terminal (tui) app";
  return m;
}

bool nativeGUIChecksDisplay() {
  const char* named = std::getenv("TAVRINE_WISH");
  return !named || !*named;
}

}  // namespace tavrine::desktop
