// Syntax quotation as the evaluator's special form: a form headed `syntax`
// becomes syntax objects in the session's expansion state, its escapes
// evaluated in the quotation's own environment.
#pragma once

#include "check/eval/environment.h"
#include "check/eval/evaluator.h"
#include "check/session/session.h"
#include "phase0/syntax/syntax_tree.h"

namespace tavrine::check {

using namespace tavrine::phase0;
using namespace tavrine::expander;

// The quotation `form` written in the module the environment names (its
// hidden module entry; the empty path without one). Only a session that
// serves macro expansion has the scope counter it needs: anywhere else it
// fails with "syntax quotation is available only during macro expansion".
EvalResult evalSyntaxQuote(Session& session, const Form& form, const Env& env);

}  // namespace tavrine::check
