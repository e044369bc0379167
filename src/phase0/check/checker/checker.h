// The static checker's passes, as session construction runs them.
#pragma once

#include <vector>

#include "phase0/check/session/session.h"
#include "phase0/syntax/syntax_tree.h"

namespace tavrine::phase0 {

struct BodyReuse;  // checker/body_reuse.h

// Every declared record field, variant payload, parameter and return type
// that names no type in scope.
std::vector<Diagnostic> validateDeclaredTypes(Session& session);
// Fills in missing parameter and return types to a fixpoint; reports nothing.
void inferFunctionReturnTypes(Session& session);
// Every function body against its types and the application's rules: at
// most one diagnostic per body walk, every body visited. With `reuse`, the
// bodies of the modules it gives earlier outcomes for are taken over rather
// than walked, and every body's outcome is recorded in it.
std::vector<Diagnostic> validateFunctionBodies(Session& session, BodyReuse* reuse = nullptr);

}  // namespace tavrine::phase0
