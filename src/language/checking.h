// The checking session as the language service calls it: checking a
// project, and inferring its function signatures for signature help.
#pragma once

#include "phase0/check/session/check_files.h"

namespace tavrine::language {

using phase0::InferredFunctionSignature;
using phase0::InferredSignatures;

// Shares the service's parses with the session and keeps what the check of
// each module's bodies found for the next check (see cache.h).
std::vector<phase0::Diagnostic> checkFiles(std::string_view entry, const std::map<std::string, std::string>& files,
                                           bool requireApp, const std::vector<std::string>& arguments);

inline InferredSignatures inferFunctionSignatures(std::string_view entry,
                                                  const std::map<std::string, std::string>& files) {
  return phase0::InferFunctionSignatures(entry, files);
}

}  // namespace tavrine::language
