// The self-tails handlers: self tail calls of functions whose tails leave
// scalars (int_self_tails.h).
// Included into Run::execute (interpreter_loop.cpp) where the handlers
// stand in the loop, with its locals and macros in scope; nothing else
// includes it.

// Preparation made sure the function's self tails leave scalars (so it has
// no plan at its entry and is not async) and the magic is the constant's.
op_self_tail_call_3:
  if (!movesIntoSelfTail3(r, ip[-1])) [[unlikely]] goto tail_call;
  if (f->captures.isObject()) [[unlikely]] f->captures = Value();
  ip = code;
  DISPATCH();
op_int_add_remainder_tail_self_3:
  if (!addRemainderIntoSelfTail(r, ip[-1], remainders)) [[unlikely]] goto op_INT_ADD_REMAINDER_TAIL_SELF_3;
  ip = code;
  DISPATCH();
