/*
 * Joins an operation's name and the system's text for an errno value into one error.
 */
#include "tavrine/terminal/terminal_io.h"

#include <cctype>
#include <string>

#include "tavrine/host/posix_io.h"

namespace tavrine::terminal {

Error streamError(std::string_view operation, int error) {
  std::string cause = host::errnoText(error);
  // The cast is needed because tolower is undefined for a negative char.
  if (!cause.empty()) cause[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(cause[0])));
  std::string message(operation);
  message += ": ";
  message += cause;
  return Error(std::move(message));
}

}  // namespace tavrine::terminal
