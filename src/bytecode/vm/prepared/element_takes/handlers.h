// The element-takes handler: a VECTOR_GET whose vector gives up the
// element it read (element_takes_pass.h). Included into Run::execute
// (interpreter_loop.cpp) where the handlers stand in the loop, with its
// locals and macros in scope; nothing else includes it.

// The read as the plain one makes it, then the vector's hold on the
// element dropped where its register alone holds it (dropSlotHold); any
// read the loop does not answer itself is the plain instruction's.
op_vector_get_taking:
  if (vectorGetInLoop(r[OPA], r[OPB], r[OPC])) [[likely]] {
    dropSlotHold(r[OPB], r[OPC], r[OPA]);
    DISPATCH();
  }
  {
    Instruction plain = ip[-1];
    plain.Op = Opcode::VECTOR_GET;
    if (!execCollection(cx_, plain, r)) FAIL_CX();
  }
  DISPATCH();
