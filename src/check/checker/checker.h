// The static checker's passes, as session construction runs them.
#pragma once

#include <set>
#include <string>

#include <vector>

#include "check/session/session.h"
#include "phase0/syntax/syntax_tree.h"

namespace tavrine::check {

using namespace tavrine::phase0;

struct BodyReuse;  // checker/body_reuse.h

// Every declared record field, variant payload, parameter and return type
// that names no type in scope. The declarations of the modules in `known`
// are passed over: their caller knows they name none.
std::vector<Diagnostic> validateDeclaredTypes(Session& session,
                                              const std::set<std::string, std::less<>>* known = nullptr);
// Fills in missing parameter and return types to a fixpoint; reports
// nothing. True when a walk re-checked the body of a callee, so that what was
// inferred may depend on a body other than the function's own. `settled`
// gets the functions (with a body) whose written types already say all that
// inference could learn of them: no other function's check depends on such
// a body except by walking it.
bool inferFunctionReturnTypes(Session& session, std::vector<const function*>* settled = nullptr);
// Every function body against its types and the application's rules: at
// most one diagnostic per body walk, every body visited. With `reuse`, the
// bodies of the modules it gives earlier outcomes for are taken over rather
// than walked, and every body's outcome is recorded in it.
std::vector<Diagnostic> validateFunctionBodies(Session& session, BodyReuse* reuse = nullptr);

}  // namespace tavrine::check
