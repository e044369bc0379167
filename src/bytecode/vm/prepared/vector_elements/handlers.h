// The vector-elements handlers: a VECTOR_GET with the VECTOR_GET or
// VECTOR_APPEND after it.
// Included into Run::execute (interpreter_loop.cpp) where the handlers
// stand in the loop, with its locals and macros in scope; nothing else
// includes it.

// A VECTOR_GET with the element instruction after it (prepared_code.h).
// A merge step reads two elements and appends one: a dispatch between
// each cost more than the read. Once the read has run on its own fast
// path the next instruction's plain handler runs at once, counted as the
// dispatch would count it; at an event, or when the read needs the
// general instruction, the steps are dispatched one by one.
// A declined read is the general instruction's, under its plain opcode:
// the collection instructions tell VECTOR_GET by it. (The pair's second
// read may carry a form of its own too.)
op_vector_get_pair:
  if (vectorGetInLoop(r[OPA], r[OPB], r[OPC])) [[likely]] {
    if (left == 0) [[unlikely]] DISPATCH();
    --left;
    ++ip;
    goto op_VECTOR_GET;
  }
  goto vector_get_general;
op_vector_get_append:
  if (vectorGetInLoop(r[OPA], r[OPB], r[OPC])) [[likely]] {
    if (left == 0) [[unlikely]] DISPATCH();
    --left;
    ++ip;
    goto op_VECTOR_APPEND;
  }
  goto vector_get_general;
