// Application programs for the tests: the entry module's forms as
// application lowering leaves them, and whole applications compiled.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "compiler/application/application.h"

namespace tavrine::compiler::testing {

using appFiles = std::vector<std::pair<std::string, std::string>>;

// The entry unit's forms after application lowering in source notation,
// one block per form, or the failure's text ("path:line:column: message").
std::string loweredApplication(const appFiles& files, const std::string& entry = "main.tvn");

Expected<CompiledApplication> compileApplication(const appFiles& files, const std::string& entry = "main.tvn");

// A small stand-in for the standard server module: the records the server
// surface builds.
extern const char* const kServerModule;

}  // namespace tavrine::compiler::testing
