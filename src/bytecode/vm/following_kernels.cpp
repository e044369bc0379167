// Shortcuts through the dispatch for instructions that compiled code puts
// right after the one that feeds them: a RECORD_GET of the field name just
// loaded, and an UNBOX_DYNAMIC of the value just written. Each runs only
// when it cannot fail, and is counted as one instruction.
#include "bytecode/vm/instructions.h"
#include "bytecode/vm/string_dict_kernels.h"
#include "value/records.h"

namespace tavrine::bytecode::vm {

namespace {

const Instruction* nextInstruction(const KernelFrame& frame) {
  const std::vector<Instruction>& code = frame.function.Code;
  if (frame.pc < 0 || static_cast<size_t>(frame.pc) >= code.size()) return nullptr;
  return &code[frame.pc];
}

}  // namespace

void executeFollowingRecordGet(KernelFrame frame, uint8_t written, std::string_view text, KernelBudget budget) {
  const Instruction* next = nextInstruction(frame);
  if (!next || next->Op != Opcode::RECORD_GET || next->C != written || next->B == written || !budget.fits(1)) return;
  const value::Record* record = value::asRecord(frame.registers[next->B]);
  if (!record) return;
  const value::Value* field = record->get(text);
  if (!field) return;
  ++budget.count;
  ++frame.pc;
  // Copied out first: A may be B, whose record holds the field.
  value::Value copy = *field;
  value::Value& destination = frame.registers[next->A];
  destination = std::move(copy);
  executeFollowingDynamicUnbox(frame, next->A, destination, budget);
}

bool executeFollowingDynamicUnbox(KernelFrame frame, uint8_t written, const value::Value& value,
                                  KernelBudget budget) {
  const Instruction* next = nextInstruction(frame);
  if (!next || next->Op != Opcode::UNBOX_DYNAMIC || next->B != written || !budget.fits(1)) return false;
  if (!unboxDynamicTagMatches(value, static_cast<uint8_t>(next->Imm & 0xFF))) return false;
  ++budget.count;
  ++frame.pc;
  value::Value copy = value;  // `value` may be the destination itself
  frame.registers[next->A] = std::move(copy);
  return true;
}

}  // namespace tavrine::bytecode::vm
