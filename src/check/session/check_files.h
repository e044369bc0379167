// The checking road's entry points from source texts, for the language
// service and the tools.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "check/session/check_options.h"
#include "phase0/modules/exports.h"
#include "phase0/modules/module_path.h"
#include "phase0/syntax/syntax_tree.h"

namespace tavrine::check {

using namespace tavrine::phase0;

// The diagnostics of loading and checking a program in a checking session;
// empty when it checks. With `requireApp`, a program without other problems
// that declares no application gets "expected exactly one app declaration".
std::vector<Diagnostic> CheckFiles(std::string_view entry, const std::map<std::string, std::string>& files,
                                   bool requireApp, const std::vector<std::string>& arguments);
// The same sharing parses with the caller and remembering body outcomes
// between the checks of one project; the diagnostics are the same.
std::vector<Diagnostic> CheckFiles(std::string_view entry, const std::map<std::string, std::string>& files,
                                   bool requireApp, const std::vector<std::string>& arguments,
                                   const CheckOptions& options);

// A function's parameter and result types, spelled as a reader of its own
// module would write them (empty where neither written nor inferred).
struct InferredFunctionSignature {
  std::vector<std::string> Parameters;
  std::string Result;
  bool Async = false;
};

struct InferredSignatures {
  // By qualified function name; absent when the session reported diagnostics.
  std::optional<std::map<std::string, InferredFunctionSignature>> signatures;
  std::vector<Diagnostic> diagnostics;
};

// Signatures of every non-intrinsic function of the program, checked without
// the application requirement and without arguments.
InferredSignatures InferFunctionSignatures(std::string_view entry, const std::map<std::string, std::string>& files);

}  // namespace tavrine::check
