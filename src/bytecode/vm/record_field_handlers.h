// The handlers of a field read and a field update by a constant name
// (record_fields.h). Included into Run::execute (interpreter_loop.cpp)
// where the record handlers stand, with its locals and macros in scope;
// nothing else includes it.

op_RECORD_FIELD_GET:
  if (constants && readFieldAtSlot(ip[-1], r, constants[OPIMM], cx_.spareRecord)) [[likely]]
    DISPATCH();
  if (!readRecordField(cx_, ip[-1], r, constants)) FAIL_CX();
  DISPATCH();

op_RECORD_FIELD_WITH: {
  const bool deadSource = OPA == OPB || preparedFlag(m_.plans.deadSourceUpdates, f->function, AT());
  if (fast && constants) [[likely]] {
    if (writeFieldInPlace(ip[-1], r, constants[OPIMM], deadSource)) DISPATCH();
    // A record read out of a vector that gets the new version back at the
    // same index: the vector lets go of it, and it may be unshared now
    // (prepareSlotTakes).
    if (const uint64_t take = preparedMask(m_.plans.slotTakes, f->function, AT())) {
      dropSlotHold(r[(take >> 8) & 0xFF], r[take & 0xFF], r[OPB]);
      if (writeFieldInPlace(ip[-1], r, constants[OPIMM], deadSource)) DISPATCH();
    }
    if (writeFieldCopy(ip[-1], r, constants[OPIMM])) DISPATCH();
  }
  cx_.deadSource = deadSource;
  const bool done = writeRecordField(cx_, ip[-1], r, constants);
  cx_.deadSource = false;
  if (!done) FAIL_CX();
  DISPATCH();
}
