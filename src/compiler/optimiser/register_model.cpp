/*
 * Finds register windows in instructions, renumbers register operands and groups registers by
 * union-find. The two instruction functions take operand roles from `kShapes`, and an operation
 * byte that is no opcode yields no window or an unchanged instruction. Register compaction joins
 * each window's registers into one group, places the groups, then rewrites the code through the
 * resulting map.
 */
#include "compiler/optimiser/register_model.h"

namespace tavrine::compiler {

using namespace operands;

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
    // Old numbers come from `in` and new ones go to `out`, so no operand is mapped twice, even
    // when one register's new number is another's old one.
    field(out, slot) = map[field(in, slot)];
  }
  // The register is the low byte and the upper 24 bits are kept: 0x1205 with map[5] = 2 becomes
  // 0x1202.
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

namespace {
// Every register its own parent, copied whole: a loop of 256 steps was a
// tenth of compacting a small function.
constexpr std::array<uint8_t, 256> kOwnParents = [] {
  std::array<uint8_t, 256> parents{};
  for (int r = 0; r < 256; ++r) parents[size_t(r)] = static_cast<uint8_t>(r);
  return parents;
}();
}  // namespace

registerGroups newRegisterGroups() { return registerGroups{kOwnParents}; }

}  // namespace tavrine::compiler
