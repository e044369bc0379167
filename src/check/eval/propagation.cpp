/*
 * Passes the error value of a `?` through the evaluator's failure path: raising parks it in the
 * session's evalBudget beside an ordinary diagnostic, and taking recovers it from a failed result.
 */
#include "check/eval/evaluator.h"
#include "support/diagnostic_codes.h"

namespace tavrine::check {

using namespace tavrine::phase0;

Diagnostic raisePropagation(Session& session, value::Value error, const Span& span) {
  session.evalBudget.propagation = std::move(error);
  Diagnostic d;
  d.code = diag::kWrongKind;
  d.message = "? requires the current function to return Result";
  d.primary = span;
  return d;
}

std::optional<value::Value> takePropagation(Session& session, const EvalResult& result) {
  if (result.ok() || !session.evalBudget.propagation) return std::nullopt;
  std::optional<value::Value> error = std::move(session.evalBudget.propagation);
  // A moved-from optional stays engaged, so without this reset a later failure would appear to
  // carry a propagated error.
  session.evalBudget.propagation.reset();
  return error;
}

}  // namespace tavrine::check
