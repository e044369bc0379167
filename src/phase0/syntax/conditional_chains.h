// Folds if/elif/else chains into nested two-child if forms, keeping how
// they were written (writtenAsElif, elseSpan) for the formatter.
#pragma once

#include <vector>

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::phase0 {

// Folds the forms of one block, nested blocks first; misplaced or malformed
// chain lines are reported and left as they are. For a module's list of
// forms or a form's children.
template <typename List>
void expandConditionalChains(List& forms, std::vector<Diagnostic>& diagnostics);

// Folds one block whose nested blocks are already folded (the reader does
// this as it finishes each block).
template <typename List>
void foldConditionalBlock(List& forms, std::vector<Diagnostic>& diagnostics);

}  // namespace tavrine::phase0
