// The call-jumps handler: a two-argument CALL with the JUMP_FALSE on its
// answer.
// Included into Run::execute (interpreter_loop.cpp) where the handlers
// stand in the loop, with its locals and macros in scope; nothing else
// includes it.

// A CALL whose answer the JUMP_FALSE right after it tests (prepared_code.h):
// a two-Int comparison, answered as op_CALL answers it, and the jump,
// counted as their three steps when no event falls within them. Anything
// else is the plain CALL's.
op_call_jump_false:
  if (left > 2) [[likely]] {
    bool holds;
    if (pairCompare(r[OPB], r + OPC, holds)) [[likely]] {
      left -= 3;
      storeBool(r[OPA], holds);
      TAKE_JUMP_FALSE(holds);
      DISPATCH();
    }
  }
  goto op_CALL;
