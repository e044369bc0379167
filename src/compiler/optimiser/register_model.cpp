#include "compiler/optimiser/register_model.h"

namespace tavrine::compiler {
namespace {

using bytecode::Instruction;
using bytecode::Opcode;
using bytecode::OperandRole;

enum class Field : uint8_t { None, Read, Write, WindowBase };

// What the operand roles of one opcode row say about registers.
struct operandShape {
  std::array<Field, 3> fields{};  // A, B, C
  bool immRegister = false;       // Imm's low byte names a register read
  int8_t countSlot = -1;          // 0 to 2 for A to C, 3 for Imm
  uint8_t windowFactor = 1;       // 2 for windows of pairs
};

constexpr Field fieldOf(OperandRole role) {
  switch (role) {
    case OperandRole::Destination: return Field::Write;
    case OperandRole::Source: return Field::Read;
    case OperandRole::WindowStart:
    case OperandRole::PairWindowStart: return Field::WindowBase;
    default: return Field::None;
  }
}

constexpr operandShape shapeOf(const bytecode::OpcodeInfo& info) {
  operandShape s;
  const OperandRole roles[4] = {info.a, info.b, info.c, info.imm};
  for (int slot = 0; slot < 4; ++slot) {
    if (roles[slot] == OperandRole::Count) s.countSlot = static_cast<int8_t>(slot);
    if (roles[slot] == OperandRole::PairWindowStart) s.windowFactor = 2;
  }
  for (int slot = 0; slot < 3; ++slot) s.fields[slot] = fieldOf(roles[slot]);
  s.immRegister = info.imm == OperandRole::Register;
  return s;
}

constexpr std::array<operandShape, bytecode::kOpcodeCount> kShapes = [] {
  std::array<operandShape, bytecode::kOpcodeCount> t{};
  for (int i = 0; i < bytecode::kOpcodeCount; ++i) t[i] = shapeOf(bytecode::kOpcodes[i]);
  return t;
}();

// The operands whose meaning hangs on another operand's value. This is the
// one place that knows them; every other opcode is read from its roles.
struct conditionalOperands {
  bool bIsRegister = true;
  int packedCount = 0;
  std::array<uint8_t, 2> packedShifts{};  // bit positions of registers packed into Imm
};

constexpr conditionalOperands conditionalOf(Opcode op, uint8_t c, int32_t imm) {
  conditionalOperands k;
  switch (op) {
    case Opcode::MAKE_VARIANT: k.bIsRegister = c == 1; break;  // C is the payload flag
    case Opcode::INT_RETURN: k.bIsRegister = imm < 0; break;   // else Imm is a constant
    case Opcode::MAKE_TERMINAL_DRAW:  // content, then colour; bits 0-7 are the drawing kind
      k.packedCount = 2;
      k.packedShifts = {16, 8};
      break;
    case Opcode::INT_ADD_REMAINDER_TAIL_SELF_3:  // the second argument; bits 0-19 a constant
      k.packedCount = 1;
      k.packedShifts = {20, 0};
      break;
    default: break;
  }
  return k;
}

// A row whose roles hide registers must be known above.
static_assert([] {
  for (int i = 0; i < bytecode::kOpcodeCount; ++i) {
    const auto& info = bytecode::kOpcodes[i];
    auto op = static_cast<Opcode>(i);
    bool special = op == Opcode::MAKE_TERMINAL_DRAW || op == Opcode::INT_ADD_REMAINDER_TAIL_SELF_3 ||
                   op == Opcode::INT_RETURN;
    bool hidden = info.imm == OperandRole::Packed || info.imm == OperandRole::ConstantOrMarker;
    if (hidden != special) return false;
  }
  return true;
}());

uint8_t field(const Instruction& in, int slot) { return slot == 0 ? in.A : slot == 1 ? in.B : in.C; }

uint8_t& field(Instruction& in, int slot) { return slot == 0 ? in.A : slot == 1 ? in.B : in.C; }

int64_t windowLength(const Instruction& in, const operandShape& s) {
  if (s.countSlot < 0) return 0;
  int64_t count = s.countSlot == 3 ? int64_t(in.Imm) : int64_t(field(in, s.countSlot));
  return count <= 0 ? 0 : count * s.windowFactor;
}

uint8_t packedRegister(int32_t imm, uint8_t shift) {
  return static_cast<uint8_t>((static_cast<uint32_t>(imm) >> shift) & 0xFF);
}

}  // namespace

registerUse instructionRegisters(const Instruction& in) {
  registerUse use;
  auto op = static_cast<uint8_t>(in.Op);
  if (!bytecode::isOpcode(op)) return use;
  const operandShape& s = kShapes[op];
  conditionalOperands k = conditionalOf(in.Op, in.C, in.Imm);
  for (int slot = 0; slot < 3; ++slot) {
    uint8_t r = field(in, slot);
    switch (s.fields[slot]) {
      case Field::Read:
        if (slot != 1 || k.bIsRegister) use.reads.add(r);
        break;
      case Field::Write: use.writes.add(r); break;
      case Field::WindowBase: {
        int64_t end = std::min<int64_t>(int64_t(r) + windowLength(in, s), 256);
        for (int64_t x = r; x < end; ++x) use.reads.add(static_cast<uint8_t>(x));
        break;
      }
      case Field::None: break;
    }
  }
  if (s.immRegister) use.reads.add(static_cast<uint8_t>(in.Imm & 0xFF));
  for (int i = 0; i < k.packedCount; ++i) use.reads.add(packedRegister(in.Imm, k.packedShifts[i]));
  return use;
}

registerWindow instructionWindow(const Instruction& in) {
  auto op = static_cast<uint8_t>(in.Op);
  if (!bytecode::isOpcode(op)) return {};
  const operandShape& s = kShapes[op];
  for (int slot = 0; slot < 3; ++slot) {
    if (s.fields[slot] != Field::WindowBase) continue;
    int64_t length = windowLength(in, s);
    if (length < 2) return {};
    return {field(in, slot), length, true};
  }
  return {};
}

Instruction rewriteInstructionRegisters(const Instruction& in, const std::array<uint8_t, 256>& map) {
  Instruction out = in;
  auto op = static_cast<uint8_t>(in.Op);
  if (!bytecode::isOpcode(op)) return out;
  const operandShape& s = kShapes[op];
  conditionalOperands k = conditionalOf(in.Op, in.C, in.Imm);
  for (int slot = 0; slot < 3; ++slot) {
    if (s.fields[slot] == Field::None || (slot == 1 && !k.bIsRegister)) continue;
    field(out, slot) = map[field(in, slot)];
  }
  if (s.immRegister) out.Imm = static_cast<int32_t>((static_cast<uint32_t>(in.Imm) & ~0xFFu) | map[in.Imm & 0xFF]);
  for (int i = 0; i < k.packedCount; ++i) {
    uint8_t shift = k.packedShifts[i];
    uint32_t cleared = static_cast<uint32_t>(out.Imm) & ~(0xFFu << shift);
    out.Imm = static_cast<int32_t>(cleared | (uint32_t(map[packedRegister(in.Imm, shift)]) << shift));
  }
  return out;
}

uint8_t registerGroups::find(uint8_t r) {
  // Iterative path compression: every register on the path ends at the root.
  uint8_t root = r;
  while (parent[root] != root) root = parent[root];
  while (parent[r] != root) {
    uint8_t next = parent[r];
    parent[r] = root;
    r = next;
  }
  return root;
}

void registerGroups::join(uint8_t a, uint8_t b) {
  uint8_t ra = find(a), rb = find(b);
  if (ra != rb) parent[rb] = ra;
}

registerGroups newRegisterGroups() {
  registerGroups g;
  for (int r = 0; r < 256; ++r) g.parent[r] = static_cast<uint8_t>(r);
  return g;
}

}  // namespace tavrine::compiler
