// The dead-moves handler: a MOVE out of a register nothing reads again.
// Included into Run::execute (interpreter_loop.cpp) where the handlers
// stand in the loop, with its locals and macros in scope; nothing else
// includes it.

// The object changes holder as it is: no count is kept and dropped, and
// one that nobody else holds stays so for the update it meets next (an
// argument put into a call's window, a loop's collection handed on). A
// scalar is copied, as the plain MOVE does, so that the source register
// keeps what the analyses of its frame expect of it.
op_move_dead_source:
  if (holdsObject(r[OPB])) [[likely]]
    moveInto(r[OPA], std::move(r[OPB]));
  else
    copyInto(r[OPA], r[OPB]);
  DISPATCH();
