// The steps of the diagnostics pipeline that its tests look at on their own.
#pragma once

#include <string>

#include "compiler/error.h"
#include "language/service.h"

namespace tavrine::language {

// The files reachable from the entry through `use` forms ("std/" imports
// left out); empty when the entry is not among the files.
Files reachableLanguageFiles(const Files& files, const std::string& entry);

// The one diagnostic of a failed compile: the compile error's own
// diagnostic, or "C0001" at its place; any other failure "C0001" at the
// entry's first position with the failure's text.
Diagnostic compileDiagnostic(const std::string& entry, const compiler::Failure& failure);

}  // namespace tavrine::language
