// Type references spelled for editor tools, as a reader of one module
// writes them.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "check/session/session.h"

namespace tavrine::check {

using namespace tavrine::expander;

// `type` in the source spelling (Name[A, B]) with every name renamed as
// `module` sees it: its own declarations bare, selected names by their
// selection, names of an imported module as alias "." name. Each name is
// renamed whole, so a path that merely ends like another stays as it is.
std::string toolingTypeName(const TypeRef& type, std::string_view module,
                            const std::map<std::string, std::string>& imports,
                            const std::map<std::string, selectedImport>& selections);

}  // namespace tavrine::check
