// Files the roads write for the user: created or truncated with mode 0644
// in one plain write; every failure, the close included, is
// "write PATH: cause".
#pragma once

#include <string>
#include <string_view>

#include "support/error.h"

namespace tavrine::cmd {

Result<void> writeOutputFile(const std::string& path, std::string_view bytes);

}  // namespace tavrine::cmd
