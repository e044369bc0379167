// How the front end and the loop word a failed read or write of the
// standard streams, as the dispatcher does: "write stdout: broken pipe".
#pragma once

#include <string_view>

#include "support/error.h"

namespace tavrine::terminal {

// "OPERATION: the system's text for the error", its first letter lower-case.
Error streamError(std::string_view operation, int error);

}  // namespace tavrine::terminal
