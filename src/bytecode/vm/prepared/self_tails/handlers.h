// The self-tails handlers: self tail calls of functions whose tails leave
// scalars (int_self_tails.h), and direct tail calls to another function.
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
// Preparation made sure the callee is another function of the program,
// not async, with no plan at its entry, and that the arguments are in
// registers 0 and up (its A, always 0 there, now ends the registers to
// clear): the frame takes the callee as handOffFrame leaves it, and a
// callee needing more registers than the frame's array holds takes the
// general path.
op_tail_hand_off: {
  // Registers C to A (preparation's choice, self_tails_pass.h): those
  // above the arguments up to the larger count, or only those the caller
  // may leave an object in, where the callee writes each register before
  // reading it.
  const Instruction* next = handOffPrepared(*f, static_cast<uint32_t>(OPIMM), OPC, OPA);
  if (!next) [[unlikely]] goto tail_call;
  code = next;
  ip = code;
  DISPATCH();
}
