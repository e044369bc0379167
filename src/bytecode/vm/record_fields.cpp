// The general paths of a record's field read and field update, shared by
// the instructions that name the field by a register (RECORD_GET,
// RECORD_WITH) and those that name it by a constant (RECORD_FIELD_GET,
// RECORD_FIELD_WITH), so that both give the same values and messages.
#include "bytecode/vm/record_fields.h"

#include <string>

#include "bytecode/vm/run.h"
#include "bytecode/vm/value_ops.h"
#include "value/dicts.h"
#include "value/registers.h"

namespace tavrine::bytecode::vm {

namespace {

std::string unknownField(const value::Record& r, std::string_view name) {
  return "unknown " + r.typeName() + " field " + std::string(name);
}

}  // namespace

bool readNamedField(OpContext& cx, const Value& holder, const Value& name, Value& field) {
  const value::Record* rec = value::asRecord(holder);
  const value::String* text = stringOf(name);
  if (!rec || !text) return cx.fail("record access expects a Record and String field");
  const Value* v = rec->get(text->text(), text);
  if (!v) return cx.fail(unknownField(*rec, text->text()));
  field = *v;
  return true;
}

bool writeNamedField(OpContext& cx, const Instruction& in, Value* r, const Value& name, const Value& value) {
  const value::String* text = stringOf(name);
  if (!text) return cx.fail("record update expects a Record and String field");
  Value v = value;  // A may be the value's register
  if (const value::Record* rec = value::asRecord(r[in.B])) {
    // A compact record's field is a slot, found by the name String's
    // identity first: a clone shares the shape, so the slot is its too.
    const int slot = rec->compact() ? rec->shape().find(text->text(), text) : -1;
    if (slot < 0 && !rec->get(text->text())) return cx.fail(unknownField(*rec, text->text()));
    if ((in.A == in.B || cx.deadSource) && cx.fastPaths && r[in.B].object()->uniquelyOwned()) {
      value::Record* own = r[in.B].as<value::Record>();
      if (slot >= 0) own->setSlot(slot, value::persistentRegister(v));
      else own->put(text->text(), value::persistentRegister(v));
      return takeOverSource(in, r);
    }
    Ref<value::Record> next = rec->clone();
    if (slot >= 0) next->setSlot(slot, value::persistentRegister(v));
    else next->put(text->text(), value::persistentRegister(v));
    r[in.A] = Value::object(std::move(next));
    return true;
  }
  if ((in.A == in.B || cx.deadSource) && assocInPlace(cx, r[in.B], text->text(), v)) return takeOverSource(in, r);
  Ref<value::DictValue> dict = value::compactDictionary(r[in.B], *cx.dicts);
  if (!dict) return cx.fail("record update expects a Record or Dict and String field");
  r[in.A] = Value::object(value::dictAssoc(*cx.dicts, dict, text->text(), value::persistentRegister(v)));
  return true;
}

bool readRecordField(OpContext& cx, const Instruction& in, Value* r, const Value* constants) {
  const Value name = constants ? constants[in.Imm] : constantValue(cx.module.Constants[in.Imm]);
  Value field;
  if (!readNamedField(cx, r[in.B], name, field)) return false;
  if (RecordFieldReadChecks(in.C) && !unboxDynamicTagMatches(field, RecordFieldReadTag(in.C)))
    return cx.fail("dynamic value is not " + std::string(value::dynamicTagName(RecordFieldReadTag(in.C))));
  r[in.A] = std::move(field);
  return true;
}

bool writeRecordField(OpContext& cx, const Instruction& in, Value* r, const Value* constants) {
  const Value name = constants ? constants[in.Imm] : constantValue(cx.module.Constants[in.Imm]);
  return writeNamedField(cx, in, r, name, r[in.C]);
}

}  // namespace tavrine::bytecode::vm
