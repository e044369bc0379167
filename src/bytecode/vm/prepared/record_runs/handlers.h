// The record-runs handlers: the loads that fill a MAKE_RECORD's window and
// the record made at once, by the run's plan (record_making_runs.h), and a
// field update by the slot its function's reads find the field at
// (record_field_slots.h).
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

// A number into the slot of a record only its register holds (the update
// writes its own register), when the record's shape names the field there.
#define RECORD_FIELD_WITH_AT(slot_)                                                                     \
  {                                                                                                     \
    Value& holder = r[OPA];                                                                             \
    const Value& v = r[OPC];                                                                            \
    if (constants && holder.is(ObjectKind::Record) && !holdsObject(v) && holder.object()->uniquelyOwned()) \
      [[likely]] {                                                                                      \
      value::Record* record = holder.as<value::Record>();                                               \
      if (record->shape().nameValue(slot_).refersTo(constants[OPIMM].as<value::Object>())) [[likely]] {  \
        record->setScalarSlot(slot_, v);                                                                \
        DISPATCH();                                                                                     \
      }                                                                                                 \
    }                                                                                                   \
    goto op_RECORD_FIELD_WITH;                                                                          \
  }
op_record_field_with_at_0:
  RECORD_FIELD_WITH_AT(0)
op_record_field_with_at_1:
  RECORD_FIELD_WITH_AT(1)
op_record_field_with_at_2:
  RECORD_FIELD_WITH_AT(2)
op_record_field_with_at_3:
  RECORD_FIELD_WITH_AT(3)
op_record_field_with_at_4:
  RECORD_FIELD_WITH_AT(4)
op_record_field_with_at_5:
  RECORD_FIELD_WITH_AT(5)
op_record_field_with_at_6:
  RECORD_FIELD_WITH_AT(6)
op_record_field_with_at_7:
  RECORD_FIELD_WITH_AT(7)
#undef RECORD_FIELD_WITH_AT
