// Deep copies of parse results, for callers that rewrite a tree that may be
// shared (the parse of a standard module is shared by the whole process).
#pragma once

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::phase0 {

ParseResult CloneParseResult(const ParseResult& result);
Form cloneForm(const Form& form);
Term cloneTerm(const Term& term);

}  // namespace tavrine::phase0
