// The checking session as the language service calls it: checking a
// project, and inferring its function signatures for signature help.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::language {

struct InferredFunctionSignature {
  std::vector<std::string> Parameters;
  std::string Result;
  bool Async = false;
};

struct InferredSignatures {
  // By qualified function name; absent when the session reported diagnostics.
  std::optional<std::map<std::string, InferredFunctionSignature>> signatures;
  std::vector<phase0::Diagnostic> diagnostics;
};

std::vector<phase0::Diagnostic> checkFiles(std::string_view entry, const std::map<std::string, std::string>& files,
                                           bool requireApp, const std::vector<std::string>& arguments);
InferredSignatures inferFunctionSignatures(std::string_view entry, const std::map<std::string, std::string>& files);

}  // namespace tavrine::language
