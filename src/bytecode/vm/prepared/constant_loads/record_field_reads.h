// The field read compiled code writes as LOAD_CONST of the name, then
// RECORD_GET from a record register, then usually UNBOX_DYNAMIC of the
// field to Int. The LOAD_CONST's handler runs the next two here when they
// cannot fail: a compact record is searched by the constant String's
// identity first (a record made from the same constants keeps those very
// Strings in its shape), and an Int field is stored without touching a
// reference. Each instruction run is counted as the loop would count it.
#pragma once

#include <cstdint>

#include "bytecode/vm/record_making.h"
#include "bytecode/vm/register_copies.h"
#include "bytecode/vm/run_state.h"
#include "value/dynamic_tag.h"
#include "value/plain.h"
#include "value/records.h"

namespace tavrine::bytecode::vm {

// Stores the Int field `x` read by the RECORD_GET at ip[0], and runs a
// following UNBOX_DYNAMIC of it to Int when the budget has room for it.
// Returns how many of the two ran.
[[gnu::always_inline]] inline int storeIntField(value::Value* r, const Instruction* ip, int64_t x, uint64_t left) {
  const Instruction& get = ip[0];
  storeInt(r[get.A], x);
  // ip[1] is at worst the sentinel past the last instruction.
  const Instruction& unbox = ip[1];
  if (left < 2 || unbox.Op != Opcode::UNBOX_DYNAMIC || unbox.B != get.A ||
      (unbox.Imm & 0xFF) != static_cast<int32_t>(value::DynamicTag::Int))
    return 1;
  storeInt(r[unbox.A], x);
  return 2;
}

// The same for a Float field and an UNBOX_DYNAMIC of it to Float.
[[gnu::always_inline]] inline int storeFloatField(value::Value* r, const Instruction* ip, double x, uint64_t left) {
  const Instruction& get = ip[0];
  storeFloat(r[get.A], x);
  const Instruction& unbox = ip[1];
  if (left < 2 || unbox.Op != Opcode::UNBOX_DYNAMIC || unbox.B != get.A ||
      (unbox.Imm & 0xFF) != static_cast<int32_t>(value::DynamicTag::Float))
    return 1;
  storeFloat(r[unbox.A], x);
  return 2;
}

// `ip` is the RECORD_GET right after the LOAD_CONST that wrote register
// `loaded`; `left` is how many instructions may still run before the next
// event. Returns how many of RECORD_GET and a following UNBOX_DYNAMIC ran
// (0 when the RECORD_GET is left to its own handler).
[[gnu::always_inline]] inline int readLoadedField(value::Value* r, const Instruction* ip, uint8_t loaded,
                                                  uint64_t left, value::Value& spare) {
  const Instruction& get = ip[0];
  if (left == 0 || get.C != loaded || get.B == loaded) return 0;
  const value::Value& holder = r[get.B];
  if (!holder.is(value::ObjectKind::Record)) return 0;
  const value::Record* record = holder.as<value::Record>();
  const value::String* name = value::asString(r[loaded]);
  if (!record->compact() || !name) return 0;
  int slot = record->shape().findIdentity(name);
  if (slot < 0) slot = record->shape().find(name->text());
  if (slot < 0) return 0;
  const value::Value& field = record->slot(slot);
  if (!field.isInt()) {
    value::Value copy = field;  // A may be B, whose record holds the field
    if (get.A == get.B) keepDyingRecord(r[get.B], spare);
    moveInto(r[get.A], std::move(copy));
    return 1;
  }
  const int64_t x = field.asInt();
  if (get.A == get.B) keepDyingRecord(r[get.B], spare);
  return storeIntField(r, ip, x, left);
}

// The same read before the LOAD_CONST has run, for the usual shape where
// RECORD_GET writes over the name's own register: the name is never stored
// (the read overwrites it at once), so no reference to it is taken or
// dropped. `name` is the constant's register form and must be the very
// String the record's shape holds; any other case returns 0 with nothing
// written, and the LOAD_CONST runs as usual. On success the LOAD_CONST and
// the instructions returned (1 or 2) have run.
[[gnu::always_inline]] inline int readConstantField(value::Value* r, const Instruction* ip, uint8_t loaded,
                                                    const value::Value& name, uint64_t left) {
  const Instruction& get = ip[0];
  if (left == 0 || get.C != loaded || get.A != loaded || get.B == loaded || !name.isObject()) return 0;
  const value::Value& holder = r[get.B];
  if (!holder.is(value::ObjectKind::Record)) return 0;
  const value::Record* record = holder.as<value::Record>();
  if (!record->compact()) return 0;
  const int slot = record->shape().findIdentity(name.object());
  if (slot < 0) return 0;
  const value::Value& field = record->slot(slot);
  if (field.isFloat()) return storeFloatField(r, ip, field.asFloat(), left);
  if (!field.isInt()) {
    copyInto(r[get.A], field);  // A is not B: the record stays held
    return 1;
  }
  return storeIntField(r, ip, field.asInt(), left);
}

}  // namespace tavrine::bytecode::vm
