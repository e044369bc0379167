// Routines whose family is not in this build yet fail plainly, so that every
// caller links and a test shows what is missing.
#pragma once

#include <string>

#include "compiler/error.h"

namespace tavrine::compiler {

inline std::unexpected<Failure> notBuilt(const char* routine) {
  return std::unexpected<Failure>(Failure::plain(std::string(routine) + " is not built yet"));
}

}  // namespace tavrine::compiler
