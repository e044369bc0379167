// A field of a record whose type the compiler knows, read or replaced by
// one instruction that names the field by a constant (RECORD_FIELD_GET,
// RECORD_FIELD_WITH). The compiler lays a record out in the order its type
// declares the fields, so the read carries the slot it expects; the
// record's shape confirms it by the name String's identity, and any other
// record (its fields put in another order, more fields than slots, names
// that are other Strings of the same text) has the field found by its
// name, as the general read finds it.
#pragma once

#include <array>
#include <cstdint>

#include "bytecode/module.h"
#include "bytecode/opcodes.h"
#include "bytecode/vm/instructions.h"
#include "bytecode/vm/record_making.h"
#include "bytecode/vm/register_copies.h"
#include "value/records.h"
#include "value/vectors.h"

namespace tavrine::bytecode::vm {

// Whether a read's check of `field` against the tag in its C passes. The
// scalar tags and Nil are the value's marker itself (one compare against a
// table indexed by C's tag bits); the other tags take the general test.
inline constexpr uintptr_t kUncheckedField = ~uintptr_t{0};
inline constexpr uintptr_t kGeneralFieldTest = ~uintptr_t{0} - 1;
inline constexpr std::array<uintptr_t, 32> kFieldMarkers = [] {
  std::array<uintptr_t, 32> t{};
  t.fill(kGeneralFieldTest);
  t[0] = kUncheckedField;
  t[1 + static_cast<int>(value::DynamicTag::Nil)] = 0;
  t[1 + static_cast<int>(value::DynamicTag::Bool)] = static_cast<uintptr_t>(value::Marker::Bool);
  t[1 + static_cast<int>(value::DynamicTag::Int)] = static_cast<uintptr_t>(value::Marker::Int);
  t[1 + static_cast<int>(value::DynamicTag::Float)] = static_cast<uintptr_t>(value::Marker::Float);
  return t;
}();
[[gnu::always_inline]] inline bool fieldPassesCheck(uint8_t c, const value::Value& field) {
  const uintptr_t expected = kFieldMarkers[c >> 3];
  if (value::wordsOf(field).reference == expected) [[likely]] return true;
  if (expected == kUncheckedField) return true;
  if (expected != kGeneralFieldTest) return false;
  // A Vector field mostly holds one of the machine's own vector forms and a
  // record field a record: both pass the general test as they stand, so
  // they are answered here without its call.
  const uint8_t tag = RecordFieldReadTag(c);
  if (const value::Object* o = field.object()) {
    if (tag == static_cast<uint8_t>(value::DynamicTag::Vector) && value::isMachineVectorKind(o->kind())) return true;
    if (tag == static_cast<uint8_t>(value::DynamicTag::Record) && o->kind() == value::ObjectKind::Record) return true;
  }
  return unboxDynamicTagMatches(field, tag);
}

// RECORD_FIELD_GET when the record in B is one whose slot C names the
// field `name` by its very String and the value passes the check: true,
// with A written. False, with nothing written, for the general path.
// A read over the record's own register is the record's death: one that
// no one else holds becomes `spare` (keepDyingRecord).
[[gnu::always_inline]] inline bool readFieldAtSlot(const Instruction& in, value::Value* r, const value::Value& name,
                                                   value::Value& spare) {
  const value::Value& holder = r[in.B];
  if (!holder.is(value::ObjectKind::Record)) return false;
  const value::Record* record = holder.as<value::Record>();
  const int slot = RecordFieldReadSlot(in.C);
  // A map record's shape holds no names, and a compact one's unused names
  // are nil: neither is the name String, so no count is tested.
  if (!record->shape().nameValue(slot).refersTo(name.as<value::Object>())) return false;
  const value::Value& field = record->slot(slot);
  if (!fieldPassesCheck(in.C, field)) return false;
  if (!holdsObject(field)) {
    // Words first: A may be B, whose record holds the field.
    const value::ValueWords words = value::wordsOf(field);
    if (in.A == in.B) keepDyingRecord(r[in.B], spare);
    if (holdsObject(r[in.A])) [[unlikely]] clearRegister(r[in.A]);
    value::storeWords(r[in.A], words);
    return true;
  }
  value::Value copy = field;
  moveInto(r[in.A], std::move(copy));
  return true;
}

// A field by the name String `name` (the general read of RECORD_GET):
// false, with the message set, when `holder` is no record or lacks it.
bool readNamedField(OpContext& cx, const value::Value& holder, const value::Value& name, value::Value& field);
// The general update of RECORD_WITH with the name and value given: the
// record in B with the field replaced, in place when B's record is held
// by B alone and B dies here, else a copy; a dictionary's entry likewise.
bool writeNamedField(OpContext& cx, const Instruction& in, value::Value* r, const value::Value& name,
                     const value::Value& value);

// The general RECORD_FIELD_GET: the field found by its name in any record,
// and the messages of a missing field or a value that fails the check.
// `constants` are the run's constant registers, or null for a module
// without them (the name is then made from the module's constant).
bool readRecordField(OpContext& cx, const Instruction& in, value::Value* r, const value::Value* constants);

// RECORD_FIELD_WITH of a scalar into a record that no one else holds and
// whose register dies here (`inPlace`: A is B or B is never read again):
// the slot written where it is. False, with nothing written, otherwise.
[[gnu::always_inline]] inline bool writeFieldInPlace(const Instruction& in, value::Value* r, const value::Value& name,
                                                     bool inPlace) {
  value::Value& holder = r[in.B];
  const value::Value& v = r[in.C];
  if (!inPlace || !holder.is(value::ObjectKind::Record) || holdsObject(v) || !holder.object()->uniquelyOwned())
    return false;
  value::Record* record = holder.as<value::Record>();
  const int slot = record->shape().findIdentity(name.as<value::Object>());
  if (slot < 0) return false;
  record->setScalarSlot(slot, v);
  if (in.A != in.B) moveInto(r[in.A], std::move(holder));
  return true;
}

// RECORD_FIELD_WITH of a scalar into a compact record someone else holds
// too: one copy of the record with the slot written. False, with nothing
// written, for any other case.
[[gnu::always_inline]] inline bool writeFieldCopy(const Instruction& in, value::Value* r, const value::Value& name) {
  const value::Value& holder = r[in.B];
  const value::Value& v = r[in.C];
  if (!holder.is(value::ObjectKind::Record) || holdsObject(v)) return false;
  const value::Record* record = holder.as<value::Record>();
  const int slot = record->shape().findIdentity(name.as<value::Object>());
  if (slot < 0) return false;
  const value::Value scalar = v;  // A may be C
  value::Ref<value::Record> next = record->clone();
  next->setScalarSlot(slot, scalar);
  moveInto(r[in.A], value::Value::object(std::move(next)));
  return true;
}

// The general RECORD_FIELD_WITH: a copy of the record with the field
// replaced (in place under the same conditions, for any value), or, for a
// dictionary, the dictionary's update, as RECORD_WITH does it.
bool writeRecordField(OpContext& cx, const Instruction& in, value::Value* r, const value::Value* constants);

}  // namespace tavrine::bytecode::vm
