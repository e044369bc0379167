// Credentials never leave the database handle: every error it gives back
// passes through here first.
#pragma once

#include <string_view>

#include "support/error.h"

namespace tavrine::database {

// A new error from `cause` with the connection string, the password of its
// user information and every password=value pair replaced.
Error redactDatabaseError(std::string_view url, const Error& cause);

}  // namespace tavrine::database
