// The operand roles of the one opcode list turned into what registers an
// instruction names. Inline, since every pass asks for every instruction,
// several times.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "bytecode/module.h"

namespace tavrine::compiler::operands {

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
  // Most rows name registers only through A, B and C as plain reads and
  // writes: for them these masks (bit 0 for A, 1 for B, 2 for C) are the
  // whole answer, and `plain` says so.
  bool plain = false;
  uint8_t readMask = 0;
  uint8_t writeMask = 0;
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
  s.plain = !s.immRegister && info.imm != OperandRole::Packed && info.imm != OperandRole::ConstantOrMarker;
  for (int slot = 0; slot < 3; ++slot) {
    if (s.fields[slot] == Field::WindowBase) s.plain = false;
    if (s.fields[slot] == Field::Read) s.readMask |= static_cast<uint8_t>(1 << slot);
    if (s.fields[slot] == Field::Write) s.writeMask |= static_cast<uint8_t>(1 << slot);
  }
  return s;
}

inline constexpr std::array<operandShape, bytecode::kOpcodeCount> kShapes = [] {
  std::array<operandShape, bytecode::kOpcodeCount> t{};
  for (int i = 0; i < bytecode::kOpcodeCount; ++i) t[i] = shapeOf(bytecode::kOpcodes[i]);
  // B is a register only when C says so (below).
  t[static_cast<size_t>(Opcode::MAKE_VARIANT)].plain = false;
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

// A plain row is one the conditional operands above leave alone.
static_assert([] {
  for (int i = 0; i < bytecode::kOpcodeCount; ++i) {
    auto op = static_cast<Opcode>(i);
    bool conditional = op == Opcode::MAKE_VARIANT || op == Opcode::INT_RETURN || op == Opcode::MAKE_TERMINAL_DRAW ||
                       op == Opcode::INT_ADD_REMAINDER_TAIL_SELF_3;
    if (conditional && kShapes[i].plain) return false;
  }
  return true;
}());

inline uint8_t field(const Instruction& in, int slot) { return slot == 0 ? in.A : slot == 1 ? in.B : in.C; }

inline uint8_t& field(Instruction& in, int slot) { return slot == 0 ? in.A : slot == 1 ? in.B : in.C; }

inline int64_t windowLength(const Instruction& in, const operandShape& s) {
  if (s.countSlot < 0) return 0;
  int64_t count = s.countSlot == 3 ? int64_t(in.Imm) : int64_t(field(in, s.countSlot));
  return count <= 0 ? 0 : count * s.windowFactor;
}

inline uint8_t packedRegister(int32_t imm, uint8_t shift) {
  return static_cast<uint8_t>((static_cast<uint32_t>(imm) >> shift) & 0xFF);
}

}  // namespace tavrine::compiler::operands
