// Making a record as compiled code writes it: the field names loaded as
// constants and the values boxed and moved into the MAKE_RECORD's window
// (LOAD_CONST, BOX_DYNAMIC and MOVE only), then MAKE_RECORD. Run one by one
// each pays its dispatch and its register traffic, though what the run
// leaves is known before it starts: the record made from a few registers,
// and every register it wrote holding a constant name or a copy of what
// some register held at the start. Preparation works that out
// (prepare_record_runs.cpp) and gives the run's first LOAD_CONST the form
// PreparedOpcode::RecordMakingRun, whose plan follows the escape sentinel
// of the prepared code; the loop then makes the record and writes the
// registers' final values in one step, counted as every instruction of
// the run. A register no later instruction reads keeps what it held
// unless that is a counted object, as the fused kernels leave such
// registers.
//
// It declines (nothing written; the plain LOAD_CONST runs, then the rest)
// when the next event falls within the run, when the run has no prepared
// constant registers, when the MAKE_RECORD's shape is not yet cached for
// its site or does not hold the very name Strings loaded, and when a field
// value is an object (the plain MAKE_RECORD takes its persistent form).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bytecode/module.h"
#include "bytecode/vm/instructions.h"
#include "bytecode/vm/record_making.h"
#include "bytecode/vm/register_copies.h"
#include "value/records.h"

namespace tavrine::bytecode::vm {

// The plan, in instruction-sized entries (every Op the escape sentinel, so
// nothing runs into it):
//   head:            A fields, B instructions after the first (the
//                    MAKE_RECORD is the last), C register writes, Imm
//                    constant writes;
//   second head:     A registers nothing reads again;
//   one per field:   A the register holding its value at the start;
//                    Imm the constant of its name;
//   register writes: A gets what B held at the start, in an order where
//                    no write overwrites a later one's source;
//   constant writes: A gets constant Imm;
//   unread:          A is a register the run writes but no later
//                    instruction reads (see register_liveness.h): a
//                    counted object there is released, as the plain write
//                    would release it, and anything else stays.
// The form's B and C hold the distance from it to its plan (low byte,
// high byte); its A and Imm stay the LOAD_CONST's.
struct RecordMakingRun {
  size_t at = 0;  // the first instruction
  std::vector<Instruction> plan;
};

// The longest run preparation looks at.
inline constexpr size_t kMaxRecordMakingRun = 64;

// The runs of `fn` (prepare_record_runs.cpp).
std::vector<RecordMakingRun> findRecordMakingRuns(const Module& m, const Function& fn);

// The record of `N` fields for makeRecordByRun, into `record`: false, with
// nothing taken, when a name is not the shape's own String or a value is
// an object.
template <int N>
[[gnu::always_inline]] inline bool makeRecordFields(Value& spare, const RecordShapeSlot& slot,
                                                    const Instruction* fields, const Value* r,
                                                    const Value* constants, Value& record) {
  const value::RecordShape& shape = *slot.shape;
  for (int k = 0; k < N; ++k) {
    if (!constants[fields[k].Imm].refersTo(shape.nameValue(k).as<value::Object>())) return false;
    if (r[fields[k].A].isObject()) return false;
  }
  if (spare.isObject() && &spare.as<value::Record>()->shape() == &shape) [[likely]]
    moveInto(record, std::move(spare));
  else
    moveInto(record, Value::object(value::Ref<value::Record>::adopt(new value::Record(slot.shape))));
  value::Record& rec = *record.as<value::Record>();
  for (int k = 0; k < N; ++k) rec.initScalarSlot(k, r[fields[k].A]);
  return true;
}

// `first` is the form; `left` the steps left before the next event after
// it. Returns the instruction after the MAKE_RECORD when the run ran,
// nullptr when it declined.
[[gnu::always_inline]] inline const Instruction* makeRecordByRun(OpContext& cx, const Instruction* first, Value* r,
                                                                 const Value* constants, uint64_t left) {
  const Instruction* plan = first + (first->B | (first->C << 8));
  const Instruction& head = plan[0];
  if (left < head.B) return nullptr;
  const Instruction& make = first[head.B];
  const RecordShapeSlot& slot = recordShapeSlot(cx, make);
  if (slot.site != &make) return nullptr;
  Value record;
  const Instruction* fields = plan + 2;
  switch (head.A) {
    case 1: if (!makeRecordFields<1>(cx.spareRecord, slot, fields, r, constants, record)) return nullptr; break;
    case 2: if (!makeRecordFields<2>(cx.spareRecord, slot, fields, r, constants, record)) return nullptr; break;
    case 3: if (!makeRecordFields<3>(cx.spareRecord, slot, fields, r, constants, record)) return nullptr; break;
    case 4: if (!makeRecordFields<4>(cx.spareRecord, slot, fields, r, constants, record)) return nullptr; break;
    default: return nullptr;
  }
  // A loop's run mostly copies Ints over Ints, and writes each name over
  // the very String it wrote the time before (a copy that changes nothing).
  const Instruction* writes = fields + head.A;
  for (int i = 0; i < head.C; ++i) {
    Value& d = r[writes[i].A];
    const Value& s = r[writes[i].B];
    if (!holdsObject(d) && !holdsObject(s)) [[likely]]
      value::storeWords(d, value::wordsOf(s));
    else
      copyNameInto(d, s);
  }
  writes += head.C;
  for (int i = 0; i < head.Imm; ++i) {
    Value& d = r[writes[i].A];
    const Value& s = constants[writes[i].Imm];
    if (!d.identical(s)) copyNameInto(d, s);
  }
  writes += head.Imm;
#pragma GCC unroll 4
  for (int i = 0, n = plan[1].A; i < n; ++i) {
    Value& d = r[writes[i].A];
    if (!releasesNothing(d)) [[unlikely]] clearRegister(d);
  }
  moveInto(r[make.A], std::move(record));
  return &make + 1;
}

}  // namespace tavrine::bytecode::vm
