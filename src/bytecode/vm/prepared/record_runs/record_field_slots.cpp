/*
 * Turns a record field update into a slot-specific form by scanning the function's code for a read
 * with the same name constant.
 */
#include "bytecode/vm/prepared/record_runs/record_field_slots.h"

#include "bytecode/opcodes.h"

namespace tavrine::bytecode::vm {

namespace {

// A function longer than this is not searched for the reads.
constexpr size_t kFieldSlotReach = 4096;

}  // namespace

std::optional<PreparedOpcode> recordFieldWithForm(const Function& fn, size_t at) {
  const Instruction& with = fn.Code[at];
  // The handler takes the record from A alone, never B, so both must match.
  if (with.Op != Opcode::RECORD_FIELD_WITH || with.A != with.B || fn.Code.size() > kFieldSlotReach)
    return std::nullopt;
  for (const Instruction& in : fn.Code) {
    if (in.Op != Opcode::RECORD_FIELD_GET || in.Imm != with.Imm) continue;
    const int slot = RecordFieldReadSlot(in.C);
    // Slot 2 yields RecordFieldWithAt2: these enumerators must stay consecutive, in slot order.
    return static_cast<PreparedOpcode>(static_cast<int>(PreparedOpcode::RecordFieldWithAt0) + slot);
  }
  return std::nullopt;
}

}  // namespace tavrine::bytecode::vm
