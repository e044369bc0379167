/*
 * Answers whether a register's present value may still be read, by searching forward from one
 * instruction along each path. The operand roles of an opcode tell what it reads and writes. A
 * path ends where the register is overwritten, the frame is left or the code runs out, and the
 * first read found settles the answer as true.
 */
#include "bytecode/vm/register_liveness.h"

#include <vector>

namespace tavrine::bytecode::vm {

namespace {

using enum Opcode;
using Role = OperandRole;

enum class Effect : uint8_t { None, Reads, Writes };

int64_t slotValue(const Instruction& in, int slot) {
  switch (slot) {
    case 0: return in.A;
    case 1: return in.B;
    case 2: return in.C;
    default: return in.Imm;
  }
}

// What one instruction does to `reg`, from the operand roles of its opcode.
Effect effectOn(const Instruction& in, uint8_t reg) {
  // Reads are tested first: an instruction that both reads and overwrites the register still needs
  // its old value.
  if (instructionReads(in, reg)) return Effect::Reads;
  return instructionWrites(in, reg) ? Effect::Writes : Effect::None;
}

bool endsFrame(Opcode op) {
  switch (op) {
    case RETURN:
    case INT_RETURN:
    case TAIL_CALL:
    case TAIL_CALL_DIRECT:
    case TAIL_CALL_DIRECT_3:
    case INT_ADD_REMAINDER_TAIL_SELF_3: return true;
    default: return false;
  }
}

}  // namespace

bool instructionReads(const Instruction& in, uint8_t reg) {
  const OpcodeInfo& info = opcodeInfo(in.Op);
  const Role roles[4] = {info.a, info.b, info.c, info.imm};
  // The count is looked up before the windows are tested, since its slot may come after the
  // window's start.
  int64_t count = -1;
  for (int s = 0; s < 4; ++s)
    if (roles[s] == Role::Count) count = slotValue(in, s);
  for (int s = 0; s < 4; ++s) {
    int64_t v = slotValue(in, s);
    switch (roles[s]) {
      case Role::Source:
      case Role::Register:
        if (v == reg) return true;
        break;
      case Role::WindowStart:
      case Role::PairWindowStart: {
        // Without a count the window's width is unknown, so it is taken to cover the register.
        if (count < 0) return true;
        // A pair takes two registers: a pair window starting at 10 with a count of 3 covers 10 to
        // 15.
        int64_t width = roles[s] == Role::PairWindowStart ? 2 * count : count;
        if (reg >= v && reg < v + width) return true;
        break;
      }
      case Role::Packed: return true;
      default: break;
    }
  }
  return false;
}

bool instructionWrites(const Instruction& in, uint8_t reg) {
  const OpcodeInfo& info = opcodeInfo(in.Op);
  const Role roles[4] = {info.a, info.b, info.c, info.imm};
  for (int s = 0; s < 4; ++s)
    if (roles[s] == Role::Destination && slotValue(in, s) == reg) return true;
  return false;
}

bool goesOnToNext(Opcode op) { return !jumpsToImm(op) && !endsFrame(op); }

bool registerMayBeRead(const Function& function, int64_t from, uint8_t reg) {
  const std::vector<Instruction>& code = function.Code;
  const int64_t size = static_cast<int64_t>(code.size());
  std::vector<bool> seen(code.size(), false);
  std::vector<int64_t> work{from};
  while (!work.empty()) {
    int64_t pc = work.back();
    work.pop_back();
    // Skipping instructions already seen ends the search in loops and looks at each instruction at
    // most once.
    if (pc < 0 || pc >= size || seen[pc]) continue;  // outside the code the run fails
    seen[pc] = true;
    const Instruction& in = code[pc];
    Effect e = effectOn(in, reg);
    if (e == Effect::Reads) return true;
    if (e == Effect::Writes || endsFrame(in.Op)) continue;
    if (jumpsToImm(in.Op)) work.push_back(in.Imm);
    // A jump that may also fall through is followed both ways; any other jump leads to its target
    // alone.
    if (!jumpsToImm(in.Op) || mayJumpToImm(in.Op)) work.push_back(pc + 1);
  }
  return false;
}

}  // namespace tavrine::bytecode::vm
