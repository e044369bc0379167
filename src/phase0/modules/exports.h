// The reader of `export` forms that the loaders and the editor vocabulary
// share: a vector of names, or a bare `export` with one name per child line.
#pragma once

#include <expected>
#include <set>
#include <string>

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::phase0 {

// The exported names, or an "S0007" diagnostic without a module path. An
// empty vector exports nothing.
std::expected<std::set<std::string>, Diagnostic> parseExports(const Form& exportForm);

}  // namespace tavrine::phase0
