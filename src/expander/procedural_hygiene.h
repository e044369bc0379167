// Hygiene of a rule or procedural macro's result: every binder written in
// the result gets a fresh lexical scope whose id doubles as its binding id,
// and every identifier in the binder's reach with the binder's name and
// exactly the binder's scope set is linked to it (same id, same scope).
// Identifiers no binder captures keep their binding and scopes, which then
// decide where they resolve.
#pragma once

#include "expander/syntax_object.h"

namespace tavrine::expander {

// A path of one non-empty part, an annotation with a name, or a vector of
// such patterns.
bool syntaxBindingPattern(const Syntax& syntax);

// The result walked once: a sequence as one body, a form alone, a term
// returned as it is. The input is never changed.
Syntax hygienicProceduralSyntax(SyntaxContext& context, const Syntax& syntax);

}  // namespace tavrine::expander
