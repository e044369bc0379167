// Entry points whose parts of the checking road are not in this build yet.
// Each part removes its section here when it lands; until then the session
// can be built and tested around them, and nothing pretends to succeed.
#include "phase0/check/checker/checker.h"

namespace tavrine::phase0 {

// --- static checker: its passes report nothing until it lands ---------------
std::vector<Diagnostic> validateDeclaredTypes(Session&) { return {}; }
void inferFunctionReturnTypes(Session&) {}
std::vector<Diagnostic> validateFunctionBodies(Session&) { return {}; }

}  // namespace tavrine::phase0
