/*
 * Builds the diagnostics that end an evaluation at its depth, step or stack bound, and recognises
 * them later by their message, since they share one code.
 */
#include "check/eval/budget.h"

#include <string>

#include "check/eval/session_bytecode.h"
#include "support/diagnostic_codes.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

Diagnostic limitDiagnostic(std::string message, const Span& span) {
  Diagnostic d;
  d.code = diag::kApplicationOrLimit;
  d.message = std::move(message);
  d.primary = span;
  return d;
}

}  // namespace

Diagnostic evalDepthExceeded(const Span& span) {
  return limitDiagnostic("evaluation exceeded " + std::to_string(kEvalDepthLimit) + " nested calls", span);
}

Diagnostic evalStepsExceeded(const Span& span) {
  return limitDiagnostic("evaluation exceeded " + std::to_string(kEvalStepLimit) + " steps", span);
}

Diagnostic evalStackExceeded(const Span& span) {
  return limitDiagnostic("evaluation exceeded " + std::to_string(kEvalStackLimitBytes) + " bytes of stack", span);
}

bool isEvalLimit(const Diagnostic& d) {
  // The code alone is not enough: the view checker also uses it for a message sent without an
  // update function. The messages are rebuilt by the functions that report them, so both sides
  // stay equal, and the empty span plays no part.
  if (d.code != diag::kApplicationOrLimit) return false;
  return d.message == evalDepthExceeded({}).message || d.message == evalStepsExceeded({}).message ||
         d.message == evalStackExceeded({}).message ||
         d.message == kBytecodeDepthMessage || d.message == kBytecodeInstructionMessage;
}

}  // namespace tavrine::check
