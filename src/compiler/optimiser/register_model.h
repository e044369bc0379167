// Which registers an instruction reads and writes, and which operand names
// a window that must stay contiguous. Every pass that reasons about
// registers asks here; the answers come from the operand roles of the one
// opcode list, with the few opcodes whose operands depend on another
// operand's value handled in one place (register_model.cpp).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <utility>

#include "bytecode/module.h"
#include "compiler/optimiser/operand_shapes.h"

namespace tavrine::compiler {

// A set of the 256 registers of one function, as four words.
struct registerSet {
  std::array<uint64_t, 4> words{};

  void add(uint8_t r) { words[r >> 6] |= uint64_t(1) << (r & 63); }
  bool has(uint8_t r) const { return (words[r >> 6] >> (r & 63)) & 1; }
  void unite(const registerSet& o) {
    for (int i = 0; i < 4; ++i) words[i] |= o.words[i];
  }
  void removeAll(const registerSet& o) {
    for (int i = 0; i < 4; ++i) words[i] &= ~o.words[i];
  }
  bool intersects(const registerSet& o) const {
    return ((words[0] & o.words[0]) | (words[1] & o.words[1]) | (words[2] & o.words[2]) |
            (words[3] & o.words[3])) != 0;
  }
  bool empty() const { return (words[0] | words[1] | words[2] | words[3]) == 0; }
  // Empty words are skipped: most functions name registers of the first
  // word only, and without a popcount instruction each count is a call.
  int size() const {
    int n = 0;
    for (uint64_t w : words)
      if (w != 0) n += std::popcount(w);
    return n;
  }
  // Ascending register order.
  template <class F>
  void each(F&& f) const {
    for (int w = 0; w < 4; ++w)
      for (uint64_t bits = words[w]; bits != 0; bits &= bits - 1)
        f(static_cast<uint8_t>(w * 64 + std::countr_zero(bits)));
  }

  friend bool operator==(const registerSet&, const registerSet&) = default;
};

struct registerUse {
  registerSet reads;
  registerSet writes;
};


// The window of an instruction that passes consecutive registers (call
// arguments, elements, pairs, captures); present only from two registers
// on, since a one-register window is an ordinary operand.
struct registerWindow {
  uint8_t base = 0;
  int64_t length = 0;
  bool present = false;
};
registerWindow instructionWindow(const bytecode::Instruction& in);

// The instruction with every register-holding field replaced by
// `map[old]`; a window moves through its base field alone.
bytecode::Instruction rewriteInstructionRegisters(const bytecode::Instruction& in,
                                                  const std::array<uint8_t, 256>& map);

// Union-find over registers. The first argument's root survives a join, so
// a group of windows joined base first keeps its lowest register as root.
struct registerGroups {
  std::array<uint8_t, 256> parent{};

  uint8_t find(uint8_t r);
  void join(uint8_t a, uint8_t b);
};
// Every register its own group.
registerGroups newRegisterGroups();

// The answer from the operand roles alone, for every row: what the plain
// rows' masks below must agree with.
inline registerUse instructionRegistersFromRoles(const bytecode::Instruction& in) {
  using namespace operands;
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

// An opcode above the last one reads and writes nothing. Every pass asks
// this of every instruction, several times: most rows answer from their
// masks, the rest from their roles.
inline registerUse instructionRegisters(const bytecode::Instruction& in) {
  using namespace operands;
  auto op = static_cast<uint8_t>(in.Op);
  if (!bytecode::isOpcode(op) || !kShapes[op].plain) return instructionRegistersFromRoles(in);
  const operandShape& s = kShapes[op];
  registerUse use;
  if (s.readMask & 1) use.reads.add(in.A);
  if (s.readMask & 2) use.reads.add(in.B);
  if (s.readMask & 4) use.reads.add(in.C);
  if (s.writeMask & 1) use.writes.add(in.A);
  if (s.writeMask & 2) use.writes.add(in.B);
  if (s.writeMask & 4) use.writes.add(in.C);
  return use;
}

namespace detail {
// Calls f on each register of A, B and C that `mask` selects, once each and
// in ascending order, as a register set's `each` would.
template <class F>
void eachMasked(const bytecode::Instruction& in, uint8_t mask, F&& f) {
  uint8_t regs[3];
  int count = 0;
  if (mask & 1) regs[count++] = in.A;
  if (mask & 2) regs[count++] = in.B;
  if (mask & 4) regs[count++] = in.C;
  if (count > 1 && regs[0] > regs[1]) std::swap(regs[0], regs[1]);
  if (count > 2 && regs[1] > regs[2]) std::swap(regs[1], regs[2]);
  if (count > 2 && regs[0] > regs[1]) std::swap(regs[0], regs[1]);
  for (int i = 0; i < count; ++i)
    if (i == 0 || regs[i] != regs[i - 1]) f(regs[i]);
}
}  // namespace detail

// `instructionRegisters(in).reads.each(f)` (and `.writes`), without
// building the sets for the rows their masks answer: the hot loops of the
// passes ask only this.
template <class F>
void eachRegisterRead(const bytecode::Instruction& in, F&& f) {
  auto op = static_cast<uint8_t>(in.Op);
  if (bytecode::isOpcode(op) && operands::kShapes[op].plain) return detail::eachMasked(in, operands::kShapes[op].readMask, f);
  instructionRegistersFromRoles(in).reads.each(f);
}
template <class F>
void eachRegisterWritten(const bytecode::Instruction& in, F&& f) {
  auto op = static_cast<uint8_t>(in.Op);
  if (bytecode::isOpcode(op) && operands::kShapes[op].plain) return detail::eachMasked(in, operands::kShapes[op].writeMask, f);
  instructionRegistersFromRoles(in).writes.each(f);
}

}  // namespace tavrine::compiler
