// Infix expressions for modules that import "std/infix.tvn": binary
// operator expressions in a few unambiguous positions are rewritten into
// the canonical prefix forms (implicitly), and the argument of the
// module's `expression` and `infix` macros is read as one infix expression
// (explicitly). Both readings share one operator table and one
// precedence-climbing parser; every operator is binary and left-associative.
#pragma once

#include <expected>
#include <span>
#include <vector>

#include "expander/template_macros.h"
#include "phase0/syntax/syntax_tree.h"

namespace tavrine::expander {

using namespace tavrine::phase0;

// A one-part path whose text is one of the thirteen operators.
bool infixOperator(const Term& term);
// 1 ("or") to 6 ("*", "/", "%"); 0 for anything else.
int infixOperatorPrecedence(std::string_view text);

// Rewrites one top-level form (its groups, vector items, interpolations and
// children too) in place: a line whose second term is an operator becomes
// one expression; after `if`, `elif` and `when` (from the second term) and
// after `let` and `const` (from the third) an expression becomes one term.
// Forms headed `infix`, `infix.infix` and `infix.expression` are left alone.
std::expected<void, Diagnostic> expandImplicitInfixForm(Form& form);

// The explicit reading of a bound `body` argument: one prefix form.
std::expected<Form, Diagnostic> expandInfixArgument(const macroArgument& body, const Span& invocation);

}  // namespace tavrine::expander
