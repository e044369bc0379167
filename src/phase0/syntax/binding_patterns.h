// The two binding shapes of the language, recognised the same way by the
// evaluator, the session bytecode compiler, the static checker and the macro
// expander's hygienic renaming.
#pragma once

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::phase0 {

// A name (a one-part path), a typed name (an annotation of at most one
// part) or a vector whose items are all binding patterns, to any depth; the
// empty vector is one.
bool isBindingPattern(const Term& term);

// `let PATTERN VALUE` with no block, or `let PATTERN` with exactly one
// indented value form: binds for the rest of the enclosing block. False for
// a null form.
bool isFlatLet(const Form* form);

}  // namespace tavrine::phase0
