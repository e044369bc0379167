// The plans a frame's first instruction consults before it runs: a folded
// self-recursive loop and a four-field dictionary update, each run whole.
// Included into Run::execute (interpreter_loop.cpp) where the handlers
// stand in the loop, with its locals and macros in scope; nothing else
// includes it.

  // A folded self-recursive loop at its entry runs whole iterations up to
  // the limit or the next poll; the step then sees that count as the plain
  // instructions would have reached it.
  if (ip == code && hasEntryPlans) [[unlikely]] {
    if (f->function < m_.plans.intRangeFolds.size() && m_.plans.intRangeFolds[f->function].enabled) {
      const intRangeFoldPlan& plan = m_.plans.intRangeFolds[f->function];
      uint64_t budgetEnd = cancel_ && nextPoll < maxInstructions_ ? nextPoll : maxInstructions_;
      int registers = f->definition->Registers;
      SYNC_OUT();
      bool folded = plan.affineCall ? runIntAffineCallFold(m_, plan, r, registers, count_, budgetEnd, !atDepthLimit()) > 0
                                    : runIntRangeFold(m_, plan, r, registers, count_, budgetEnd) > 0;
      SYNC_IN();
      if (folded) {
        // As the self tail call leaves the frame.
        f->pending.reset();
        if (plan.affineCall) f->captures = Value();
        NEXT();
      }
    }
    // Then a four-field dictionary update, likewise.
    if (f->function < m_.plans.fourFieldUpdates.size()) {
      if (const fourFieldDictUpdatePlan* plan = m_.plans.fourFieldUpdates[f->function].get()) {
        SYNC_OUT();
        bool done = executeFusedFourFieldDictUpdate(*plan, r, f->definition->Registers, BUDGET());
        SYNC_IN();
        if (done) {
          f->pending.reset();
          f->captures = Value();
          NEXT();
        }
      }
    }
  }
