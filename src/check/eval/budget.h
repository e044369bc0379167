// The bounds of one evaluation. Constants, `init`, the start message and
// macro transformers run program code inside the checking session, which
// the editor runs on every keystroke: a runaway recursion must end in one
// diagnostic instead of overflowing the native stack, and a fan-out of a
// billion calls must stop instead of running for hours.
//
// Two counts, kept in the session (`Session::evalBudget`):
// - depth: nested walked calls, closure calls and renders in progress, at
//   most kEvalDepthLimit;
// - steps: forms and calls walked and bytecode instructions run within one
//   top-level evaluation, at most kEvalStepLimit.
// Either limit gives one S0006 diagnostic at the call or form that crossed
// it. The public entry points of the evaluator (evalTerm, evalForm,
// evalBlock, callInternal, callValue) start a top-level evaluation
// themselves when none is running, so their callers need do nothing; the
// bytecode interpreter counts each instruction with countEvalStep, and
// renders enter a NestedEvaluation like calls do.
#pragma once

#include <cstdint>
#include <optional>

#include "check/session/session.h"
#include "phase0/syntax/syntax_tree.h"
#include "support/stack_reserve.h"

namespace tavrine::check {

using namespace tavrine::phase0;

inline constexpr int64_t kEvalDepthLimit = 4096;
inline constexpr int64_t kEvalStepLimit = 10'000'000;
// The native stack one evaluation may hold: calls nest at most
// kEvalDepthLimit deep, but each call's body nests its own expressions, and
// the walk continues on fresh segments as deep as they go. Checked at each
// call, in segments past those in use when the evaluation began.
inline constexpr size_t kEvalStackSegmentLimit = 16;
inline constexpr size_t kEvalStackLimitBytes = kEvalStackSegmentLimit * kStackSegment;

Diagnostic evalDepthExceeded(const Span& span);
Diagnostic evalStepsExceeded(const Span& span);
Diagnostic evalStackExceeded(const Span& span);
// Whether `d` is one of the two above, or a bound of the session bytecode
// (its frames, the instructions of one run): a bound reached, not a fault
// of the code at its span.
bool isEvalLimit(const Diagnostic& d);

// Starts a top-level evaluation unless one is running: its step count
// begins at 0 and no `?` exit is pending. Ends it on destruction.
class TopLevelEvaluation {
 public:
  explicit TopLevelEvaluation(Session& session) : session_(session), began_(!session.evalBudget.running) {
    if (began_) {
      session.evalBudget.running = true;
      session.evalBudget.steps = 0;
      session.evalBudget.baseSegments = StackSegmentsInUse();
      session.evalBudget.propagation.reset();
    }
  }
  ~TopLevelEvaluation() {
    if (!began_) return;
    session_.evalBudget.running = false;
    session_.evalBudget.bytecodeRuns.reset();
  }
  TopLevelEvaluation(const TopLevelEvaluation&) = delete;
  TopLevelEvaluation& operator=(const TopLevelEvaluation&) = delete;

 private:
  Session& session_;
  bool began_;
};

// Counts one step; the diagnostic once the top-level evaluation has used
// up its steps.
inline std::optional<Diagnostic> countEvalStep(Session& session, const Span& span) {
  if (++session.evalBudget.steps > kEvalStepLimit) [[unlikely]]
    return evalStepsExceeded(span);
  return std::nullopt;
}

// One nested call or render: counts a step and a level of depth for as
// long as it lives. `refused()` holds the diagnostic when either limit was
// reached; the caller returns it without running anything.
class NestedEvaluation {
 public:
  NestedEvaluation(Session& session, const Span& span) : session_(session) {
    EvalBudget& budget = session.evalBudget;
    if (budget.depth < kEvalDepthLimit && budget.steps < kEvalStepLimit &&
        StackSegmentsInUse() <= budget.baseSegments + kEvalStackSegmentLimit) [[likely]] {
      ++budget.steps;
      ++budget.depth;
      entered_ = true;
      return;
    }
    refuse(span);
  }
  ~NestedEvaluation() {
    if (entered_) --session_.evalBudget.depth;
  }
  NestedEvaluation(const NestedEvaluation&) = delete;
  NestedEvaluation& operator=(const NestedEvaluation&) = delete;

  const std::optional<Diagnostic>& refused() const { return refused_; }

 private:
  // At a limit: the depth is checked first, then the step is counted.
  [[gnu::noinline]] void refuse(const Span& span) {
    if (session_.evalBudget.depth >= kEvalDepthLimit) {
      refused_ = evalDepthExceeded(span);
      return;
    }
    if (StackSegmentsInUse() > session_.evalBudget.baseSegments + kEvalStackSegmentLimit) {
      refused_ = evalStackExceeded(span);
      return;
    }
    refused_ = countEvalStep(session_, span);
    if (refused_) return;
    ++session_.evalBudget.depth;
    entered_ = true;
  }

  Session& session_;
  std::optional<Diagnostic> refused_;
  bool entered_ = false;
};

}  // namespace tavrine::check
