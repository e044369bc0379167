// The record-runs handler: the loads that fill a MAKE_RECORD's window and
// the record made at once, by the run's plan (record_making_runs.h).
// Included into Run::execute (interpreter_loop.cpp) where the handlers
// stand in the loop, with its locals and macros in scope; nothing else
// includes it.

op_record_making_run:
  if (constants) [[likely]] {
    if (const Instruction* after = makeRecordByRun(cx_, ip - 1, r, constants, left)) [[likely]] {
      left -= static_cast<uint64_t>(after - ip);
      ip = after;
      DISPATCH();
    }
  }
  goto op_LOAD_CONST;
