// Making a record of at most four fields at a MAKE_RECORD whose shape the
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

// Makes the record when the site's cached shape holds the very name
// Strings in the instruction's name registers (a site keeps its type name
// and field count, so nothing else can differ); false, with nothing
// written, otherwise.
[[gnu::always_inline]] inline bool makeRecordOfKnownShape(OpContext& cx, const Instruction& in, Value* r) {
  if (in.C > value::Record::kCompactFields) return false;
  RecordShapeSlot& slot = recordShapeSlot(cx, in);
  if (slot.site != &in) return false;
  const value::RecordShape& shape = *slot.shape;
  for (int k = 0; k < in.C; ++k)
    if (!r[static_cast<uint8_t>(in.B + 2 * k)].refersTo(shape.nameValue(k).object())) return false;
  auto rec = value::make<value::Record>(slot.shape);
  for (int k = 0; k < in.C; ++k) {
    // A scalar is its own persistent form: no call for it.
    const Value& field = r[static_cast<uint8_t>(in.B + 2 * k + 1)];
    rec->initSlot(k, field.isObject() ? persistentField(field) : field);
  }
  moveInto(r[in.A], Value::object(std::move(rec)));
  return true;
}

}  // namespace tavrine::bytecode::vm
