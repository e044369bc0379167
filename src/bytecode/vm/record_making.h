// Making a record of at most eight fields at a MAKE_RECORD whose shape the
// run already made: the loop runs it inline, and execNominal after making
// the shape, so both make the record the same way.
#pragma once

#include <cstdint>

#include "bytecode/vm/instructions.h"
#include "bytecode/vm/register_copies.h"
#include "value/records.h"

namespace tavrine::bytecode::vm {

// value::persistentRegister, out of line (its header's names would clash
// with the loop's).
Value persistentField(const Value& field);

// The slot of the run's shape cache for one MAKE_RECORD.
[[gnu::always_inline]] inline RecordShapeSlot& recordShapeSlot(OpContext& cx, const Instruction& in) {
  return cx.recordShapes[(reinterpret_cast<uintptr_t>(&in) >> 3) % cx.recordShapes.size()];
}

// Only a run's transient Int vector and a borrowed map differ from their
// persistent form (value::persistentRegister); any other object, such as
// the vectors and records a record usually holds, is kept as it is
// without the call.
[[gnu::always_inline]] inline bool keepsItsRegisterForm(const value::Object& o) {
  return o.kind() != value::ObjectKind::TransientIntVector && o.kind() != value::ObjectKind::Map;
}

// The record of `N` fields for makeRecordOfKnownShape: a count the
// compiler knows unrolls both loops, and a scalar field is written straight
// into its slot (no temporary to build and destroy).
template <int N>
[[gnu::always_inline]] inline void fillRecordSlots(value::Record& rec, const Instruction& in, const Value* r) {
  for (int k = 0; k < N; ++k) {
    // A scalar is its own persistent form: no call for it.
    const Value& field = r[static_cast<uint8_t>(in.B + 2 * k + 1)];
    if (!field.isObject()) [[likely]]
      rec.initScalarSlot(k, field);
    else if (keepsItsRegisterForm(*field.object()))
      rec.initSlot(k, field);
    else
      rec.initSlot(k, persistentField(field));
  }
}

// A read that overwrites the register of a record nothing else holds is
// that record's death: instead of being freed it becomes `spare`, the
// record the next MAKE_RECORD of its shape fills in place (below). Its
// object fields are released at once, as its death
// would have released them, so a collection read out of it is unshared
// again. A spare of another shape gives way.
[[gnu::always_inline]] inline void keepDyingRecord(Value& reg, Value& spare) {
  if (!reg.object()->uniquelyOwned()) return;
  moveInto(spare, std::move(reg));
  value::Record* record = spare.as<value::Record>();
#pragma GCC unroll 4
  for (int k = 0, n = record->shape().count(); k < n; ++k)
    if (holdsObject(record->slot(k))) [[unlikely]] record->setSlot(k, value::Value());
}

// The spare record (see keepDyingRecord) is taken when it has this site's
// shape: only the spare slot held it and its slots hold no object, so it
// is filled as a new record would be.
template <int N>
[[gnu::always_inline]] inline bool makeRecordOfShape(const RecordShapeSlot& slot, const Instruction& in, Value* r,
                                                     Value& spare) {
  const value::RecordShape& shape = *slot.shape;
  for (int k = 0; k < N; ++k)
    if (!r[static_cast<uint8_t>(in.B + 2 * k)].refersTo(shape.nameValue(k).object())) return false;
  if (spare.isObject() && &spare.as<value::Record>()->shape() == &shape) {
    fillRecordSlots<N>(*spare.as<value::Record>(), in, r);
    moveInto(r[in.A], std::move(spare));
    return true;
  }
  value::Ref<value::Record> rec = value::Ref<value::Record>::adopt(new value::Record(slot.shape));
  fillRecordSlots<N>(*rec, in, r);
  moveInto(r[in.A], Value::object(std::move(rec)));
  return true;
}

// Makes the record when the site's cached shape holds the very name
// Strings in the instruction's name registers (a site keeps its type name
// and field count, so nothing else can differ); false, with nothing
// written, otherwise.
[[gnu::always_inline]] inline bool makeRecordOfKnownShape(OpContext& cx, const Instruction& in, Value* r) {
  const RecordShapeSlot& slot = recordShapeSlot(cx, in);
  if (slot.site != &in) return false;
  switch (in.C) {
    case 0: return makeRecordOfShape<0>(slot, in, r, cx.spareRecord);
    case 1: return makeRecordOfShape<1>(slot, in, r, cx.spareRecord);
    case 2: return makeRecordOfShape<2>(slot, in, r, cx.spareRecord);
    case 3: return makeRecordOfShape<3>(slot, in, r, cx.spareRecord);
    case 4: return makeRecordOfShape<4>(slot, in, r, cx.spareRecord);
    case 5: return makeRecordOfShape<5>(slot, in, r, cx.spareRecord);
    case 6: return makeRecordOfShape<6>(slot, in, r, cx.spareRecord);
    case 7: return makeRecordOfShape<7>(slot, in, r, cx.spareRecord);
    case 8: return makeRecordOfShape<8>(slot, in, r, cx.spareRecord);
    default: return false;
  }
}

}  // namespace tavrine::bytecode::vm
