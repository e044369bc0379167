// The checking session as the language service calls it: checking a
// project, and inferring its function signatures for signature help.
#pragma once

#include "check/session/check_files.h"
#include "support/cancel.h"

namespace tavrine::language {

using check::InferredFunctionSignature;
using check::InferredSignatures;

// Shares the service's parses with the session and keeps what the check of
// each module's bodies found for the next check (see cache.h).
// `read`, when given, holds the caller's parses and digests of (some of)
// those very texts, by their keys in `files`.
std::vector<phase0::Diagnostic> checkFiles(std::string_view entry, const std::map<std::string, std::string>& files,
                                           bool requireApp, const std::vector<std::string>& arguments,
                                           const std::map<std::string, check::ReadText>* read = nullptr,
                                           const Cancellation* cancel = nullptr);

inline InferredSignatures inferFunctionSignatures(std::string_view entry,
                                                  const std::map<std::string, std::string>& files) {
  return check::InferFunctionSignatures(entry, files);
}

}  // namespace tavrine::language
