// The following-steps handlers: an instruction run with the next one,
// which reads its result at once (a SLICE onto a VECTOR_CONCAT, a
// STRING_SPLIT's LENGTH, a RECORD_GET's UNBOX_DYNAMIC, a MAKE_DICT's
// RECORD_MERGE).
// Included into Run::execute (interpreter_loop.cpp) where the handlers
// stand in the loop, with its locals and macros in scope; nothing else
// includes it.

// The rest of a run joined onto a merge's result (prepared_opcodes.def):
// no slice is made. A declined one is the plain SLICE, under its opcode.
op_slice_concat:
  if (left != 0 &&
      sliceOntoDyingVector(cx_, ip[-1], ip[0], preparedFlag(m_.plans.deadSourceUpdates, f->function, INDEX()), r)) {
    --left;
    ++ip;
    DISPATCH();
  }
  {
    Instruction plain = ip[-1];
    plain.Op = Opcode::SLICE;
    if (sliceIntVector(plain, r)) DISPATCH();
    cx_.ephemeral = preparedFlag(m_.plans.ephemeralStrings, f->function, AT());
    if (!execCollection(cx_, plain, r)) FAIL_CX();
  }
  DISPATCH();

// Parts that only the LENGTH right after reads, into the split's own
// register (prepared_opcodes.def), are counted and never made; both steps
// are counted, when no event falls between them.
op_split_length:
  if (left != 0) [[likely]] {
    int64_t parts;
    if (countSplitParts(ip[-1], r, parts)) {
      storeInt(r[OPA], parts);
      --left;
      ++ip;
      DISPATCH();
    }
  }
  {
    Instruction plain = ip[-1];
    plain.Op = Opcode::STRING_SPLIT;
    cx_.ephemeral = preparedFlag(m_.plans.ephemeralStrings, f->function, AT());
    if (!execString(cx_, plain, r)) FAIL_CX();
  }
  DISPATCH();

// A field the UNBOX_DYNAMIC right after it unboxes (prepared_opcodes.def):
// the unbox runs here, counted, when no event falls on it.
op_field_unbox:
  {
    Instruction plain = ip[-1];
    plain.Op = Opcode::RECORD_GET;
    if (!execNominal(cx_, plain, r)) FAIL_CX();
  }
  {
    int64_t pc = INDEX();
    SYNC_OUT();
    executeFollowingDynamicUnbox(KernelFrame{*f->definition, r, pc}, OPA, r[OPA], BUDGET());
    SYNC_IN();
    ip = code + pc;
  }
  DISPATCH();

// A `with` of several fields: the patch and its merge as one step of two
// (record_patch_merge.h), else the plain MAKE_DICT.
op_patch_into_record:
op_patch_into_record_in_place:
  if (left != 0 && mergePatchIntoRecord(ip - 1, r, OPCODE == preparedOp(PreparedOpcode::PatchIntoRecordInPlace))) {
    --left;
    ++ip;
    DISPATCH();
  }
  {
    Instruction plain = ip[-1];
    plain.Op = Opcode::MAKE_DICT;
    if (!execCollection(cx_, plain, r)) FAIL_CX();
  }
  DISPATCH();
