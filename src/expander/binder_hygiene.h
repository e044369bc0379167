// Binder hygiene through binding ids: every binder of a template (a name
// bound by `let`, function parameters, `for` or a `match` case) gets a fresh
// id in its term's binding, and every reference in the binder's reach whose
// first name part is that name gets the same id. Later stages look bound
// names up under their hygienic name, so a template's names neither capture
// nor are captured by the invocation's. Hand-written code goes through the
// same walk once, before any invocation is expanded.
//
// The walks rewrite the forms they are given in place; callers hand them
// their own copies.
#pragma once

#include <string>
#include <vector>

#include "expander/syntax_object.h"
#include "phase0/syntax/binding_patterns.h"
#include "phase0/syntax/syntax_tree.h"

namespace tavrine::expander {

using namespace tavrine::phase0;

// The names a template leaves alone (its parameters).
using ParameterSet = std::vector<std::string>;

// Gives the binders of `forms` (one list: a flat `let` binds for the forms
// after it) fresh ids from `context`, and their references the same ids.
void hygienicForms(std::vector<Form>& forms, const ParameterSet& params, SyntaxContext& context);
// A module's hand-written code: every form but the `macro` declarations,
// walked as one list with no parameters.
void assignHandwrittenLexicalBindings(std::vector<Form>& forms, SyntaxContext& context);
// The same over some of a module's forms, in order.
void assignHandwrittenLexicalBindings(const std::vector<Form*>& forms, SyntaxContext& context);

}  // namespace tavrine::expander
