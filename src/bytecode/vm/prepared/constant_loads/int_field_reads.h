// A field read by a constant name where preparation has seen the whole
// shape: LOAD_CONST of the String name, the RECORD_GET of the field by it
// from another register, then UNBOX_DYNAMIC of that field to Int
// (PreparedOpcode::ReadIntField). The loop's own look-ahead at every
// String load (record_field_reads.h) tests the following instructions'
// operands each time; here they are known, so a read costs the record's
// kind, its shape's identity search and the field's tag. The name reaches
// its register only where the read does not overwrite it at once. It
// declines (nothing written, and the plain LOAD_CONST runs) for anything
// but a compact record whose shape holds the very constant String and an
// Int in that field; the caller declines when fewer than the three steps
// remain before the next event.
#pragma once

#include <cstdint>

#include "bytecode/vm/prepared/constant_loads/record_field_reads.h"
#include "bytecode/vm/register_copies.h"
#include "value/records.h"

namespace tavrine::bytecode::vm {

// `ip` is the RECORD_GET after the LOAD_CONST of `name` into `loaded`.
// True when all three ran.
[[gnu::always_inline]] inline bool readIntField(value::Value* r, const Instruction* ip, uint8_t loaded,
                                                const value::Value& name, value::Value& spare) {
  const Instruction& get = ip[0];
  const value::Value& holder = r[get.B];
  if (!holder.is(value::ObjectKind::Record) || !name.isObject()) return false;
  const value::Record* record = holder.as<value::Record>();
  if (!record->compact()) return false;
  const int slot = record->shape().findIdentity(name.as<value::Object>());
  if (slot < 0) return false;
  const value::Value& field = record->slot(slot);
  if (!field.isInt()) return false;
  const int64_t x = field.asInt();
  if (get.A != loaded && !r[loaded].identical(name)) copyNameInto(r[loaded], name);
  // The read overwriting the record's own register is its death.
  if (get.A == get.B) keepDyingRecord(r[get.B], spare);
  storeInt(r[get.A], x);
  // Usually the unbox writes over the field it unboxes: it already holds x.
  if (ip[1].A != get.A) storeInt(r[ip[1].A], x);
  return true;
}

}  // namespace tavrine::bytecode::vm
