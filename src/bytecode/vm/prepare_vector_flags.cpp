// The per-instruction vector permissions of preparation: collection moves
// and ephemeral string vectors.
#include "bytecode/opcodes.h"
#include "bytecode/vm/prepare.h"

namespace tavrine::bytecode::vm {

namespace {

bool makesFreshVector(Opcode op) {
  switch (op) {
    case Opcode::MAKE_VECTOR:
    case Opcode::VECTOR_REST:
    case Opcode::VECTOR_APPEND:
    case Opcode::STRING_SPLIT:
    case Opcode::RANGE:
    case Opcode::SLICE:
    case Opcode::MAP:
    case Opcode::FILTER:
    case Opcode::VECTOR_CONCAT: return true;
    default: return false;
  }
}

enum class Access : uint8_t { None, Reads, Writes };

// How `in` touches register `reg`, from its operand roles; a read wins over
// a write of the same register. Operands whose registers the roles do not
// pin down (packed immediates, windows without a count) count as reads.
Access accessOf(const Instruction& in, uint8_t reg) {
  const OpcodeInfo& info = opcodeInfo(in.Op);
  const OperandRole roles[4] = {info.a, info.b, info.c, info.imm};
  const int64_t values[4] = {in.A, in.B, in.C, in.Imm};
  int64_t count = -1;
  for (int k = 0; k < 4; ++k)
    if (roles[k] == OperandRole::Count) count = values[k];
  bool writes = false;
  for (int k = 0; k < 4; ++k) {
    switch (roles[k]) {
      case OperandRole::Source:
        if (values[k] == reg) return Access::Reads;
        break;
      case OperandRole::Register:
        if ((values[k] & 0xFF) == reg) return Access::Reads;
        break;
      case OperandRole::Destination:
        if (values[k] == reg) writes = true;
        break;
      case OperandRole::WindowStart:
      case OperandRole::PairWindowStart: {
        int64_t width = count < 0 ? 256 : roles[k] == OperandRole::PairWindowStart ? 2 * count : count;
        if (reg >= values[k] && reg - values[k] < width) return Access::Reads;
        break;
      }
      case OperandRole::Packed: return Access::Reads;
      default: break;
    }
  }
  return writes ? Access::Writes : Access::None;
}

// True when no instruction after `at` reads `reg` before overwriting it.
bool unreadAfter(const Function& f, size_t at, uint8_t reg) {
  for (size_t k = at + 1; k < f.Code.size(); ++k) {
    Access a = accessOf(f.Code[k], reg);
    if (a == Access::Reads) return false;
    if (a == Access::Writes) return true;
  }
  return true;
}

}  // namespace

std::optional<std::vector<bool>> prepareCollectionMoves(const Function& f) {
  for (const Instruction& in : f.Code)
    if (jumpsToImm(in.Op)) return std::nullopt;
  std::vector<bool> flags;
  for (size_t j = 1; j < f.Code.size(); ++j) {
    const Instruction& in = f.Code[j];
    if (in.Op != Opcode::MAP && in.Op != Opcode::FILTER) continue;
    const Instruction& before = f.Code[j - 1];
    if (!makesFreshVector(before.Op) || before.A != in.C) continue;
    // The storage is taken from the register: nothing after may read it.
    if (in.A != in.C && !unreadAfter(f, j, in.C)) continue;
    if (flags.empty()) flags.assign(f.Code.size(), false);
    flags[j] = true;
  }
  if (flags.empty()) return std::nullopt;
  return flags;
}

std::optional<std::vector<bool>> prepareEphemeralStringVectors(const Function& f) {
  std::vector<bool> flags;
  for (size_t i = 0; i + 1 < f.Code.size(); ++i) {
    const Instruction& producer = f.Code[i];
    switch (producer.Op) {
      case Opcode::STRING_SPLIT:
      case Opcode::SLICE:
      case Opcode::MAP:
      case Opcode::FILTER:
      case Opcode::DYNAMIC_SLICE: break;
      default: continue;
    }
    bool consumed = false;
    for (size_t k = i + 1; k < f.Code.size(); ++k) {
      const Instruction& next = f.Code[k];
      if ((next.Op == Opcode::STRING_JOIN && next.B == producer.A) ||
          ((next.Op == Opcode::MAP || next.Op == Opcode::FILTER) && next.C == producer.A)) {
        consumed = true;
        break;
      }
      if ((next.Op == Opcode::LOAD_CONST || next.Op == Opcode::LOAD_FUNCTION) && next.A != producer.A) continue;
      break;
    }
    if (!consumed) continue;
    if (flags.empty()) flags.assign(f.Code.size(), false);
    flags[i] = true;
  }
  if (flags.empty()) return std::nullopt;
  return flags;
}

}  // namespace tavrine::bytecode::vm
