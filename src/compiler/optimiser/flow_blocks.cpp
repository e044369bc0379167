/*
 * Splits code into basic blocks, links each to its predecessors and iterates to the dominator
 * sets, with one bit per block. reachableFlowBlocks works on the predecessor sets that a
 * successful buildFlowBlocks left in the scratch.
 */
#include "compiler/optimiser/flow_blocks.h"

#include <bit>

#include "compiler/optimiser/typed_ir.h"

namespace tavrine::compiler {

using bytecode::Instruction;
using bytecode::Opcode;

namespace {

// The lowest k bits, so k = 3 gives 7; 64 is handled apart because shifting a 64-bit word by 64 is
// undefined.
uint64_t allBlocks(int k) { return k >= 64 ? ~uint64_t(0) : (uint64_t(1) << k) - 1; }

}  // namespace

int buildFlowBlocks(const std::vector<Instruction>& code, typedFlowScratch& s) {
  const size_t n = code.size();
  s.leaders.assign(n, 0);
  if (n == 0) return 0;
  s.leaders[0] = 1;
  bool anyJump = false;
  for (size_t i = 0; i < n; ++i) {
    const Instruction& in = code[i];
    if (isJump(in.Op)) {
      if (!validJumpTarget(in.Imm, n)) return 0;
      anyJump = true;
      s.leaders[size_t(in.Imm)] = 1;
    }
    if (typedIRTerminal(in.Op) && i + 1 < n) s.leaders[i + 1] = 1;
  }
  if (!anyJump) return 0;

  s.starts.clear();
  s.starts.reserve(kMaxFlowBlocks);
  s.blockOf.resize(n);
  for (size_t i = 0; i < n; ++i) {
    if (s.leaders[i]) {
      if (s.starts.size() == kMaxFlowBlocks) return 0;
      s.starts.push_back(static_cast<int32_t>(i));
    }
    // Instruction 0 is a leader, so starts is never empty here and the subtraction cannot wrap.
    s.blockOf[i] = static_cast<uint8_t>(s.starts.size() - 1);
  }
  const int k = static_cast<int>(s.starts.size());

  s.pred.assign(size_t(k), 0);
  for (int a = 0; a < k; ++a) {
    size_t last = (a + 1 < k ? size_t(s.starts[a + 1]) : n) - 1;
    const Instruction& t = code[last];
    uint64_t from = uint64_t(1) << a;
    if (endsPath(t.Op)) continue;
    // A jump target is itself a leader, so this edge enters its block at the start. A conditional
    // jump also gets the fall-through edge below.
    if (isJump(t.Op)) s.pred[s.blockOf[size_t(t.Imm)]] |= from;
    if (t.Op != Opcode::JUMP && a + 1 < k) s.pred[size_t(a + 1)] |= from;
  }

  // The sets start full and only shrink until a round changes nothing; starting them empty would
  // lose dominators around loops.
  s.dominators.assign(size_t(k), allBlocks(k));
  s.dominators[0] = 1;
  for (bool changed = true; changed;) {
    changed = false;
    for (int b = 1; b < k; ++b) {
      uint64_t meet = allBlocks(k);
      // A block nobody enters would otherwise keep the full set; it ends up dominated by itself
      // alone.
      if (s.pred[b] == 0) meet = 0;
      for (uint64_t p = s.pred[b]; p != 0; p &= p - 1) meet &= s.dominators[size_t(std::countr_zero(p))];
      uint64_t next = meet | (uint64_t(1) << b);
      if (next != s.dominators[b]) {
        s.dominators[b] = next;
        changed = true;
      }
    }
  }
  return k;
}

uint64_t reachableFlowBlocks(const typedFlowScratch& s, int blocks) {
  uint64_t reach = 1;
  // One round may not do, since a block can be entered by a backward jump from a higher-numbered
  // one.
  for (bool grew = true; grew;) {
    grew = false;
    for (int b = 1; b < blocks; ++b) {
      uint64_t bit = uint64_t(1) << b;
      if (!(reach & bit) && (s.pred[b] & reach)) {
        reach |= bit;
        grew = true;
      }
    }
  }
  return reach;
}

}  // namespace tavrine::compiler
