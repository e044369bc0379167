// Small readers and makers of terms that several passes share.
#pragma once

#include <string>
#include <vector>

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::compiler {

// An annotation's type reference as a list of its dotted parts, and as one
// text joined with ".".
std::vector<std::string> termTypeParts(const phase0::Term& term);
std::string termTypeText(const phase0::Term& term);

// A path term of one part.
phase0::Term pathTerm(const std::string& text, const phase0::Span& span);

// A name as people wrote it: without the declaring module's path.
std::string shownName(const std::string& name);

}  // namespace tavrine::compiler
