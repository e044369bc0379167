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
    if (writeFieldCopy(ip[-1], r, constants[OPIMM])) DISPATCH();
  }
  cx_.deadSource = deadSource;
  const bool done = writeRecordField(cx_, ip[-1], r, constants);
  cx_.deadSource = false;
  if (!done) FAIL_CX();
  DISPATCH();
}
