// The files handed to the firmware: the caller's files, a second name for
// each package entry, and every standard module an import reaches.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "compiler/compile.h"
#include "value/value.h"

namespace tavrine::selfhost {

// Every caller file; for "pkg/NAME/main.tvn" also "pkg/NAME.tvn" with the
// same text unless a caller file has that path; and each standard module
// that a top-level `use` reaches, transitively.
compiler::SourceFiles compilerFiles(const compiler::SourceFiles& files);

// Adds to `pending` the "std/" paths that the text's top-level `use` forms
// name (with ".tvn" appended when missing); reader problems are ignored.
void collectStandardImports(std::string_view text, std::set<std::string>& pending);

// The file set as a Vector of [path, text] pairs in ascending byte order of
// the paths.
value::Value fileVector(const compiler::SourceFiles& fileSet);

}  // namespace tavrine::selfhost
