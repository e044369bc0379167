// Register compaction of straight-line code in single-assignment form: each
// register lives from its one write to its last read, and registers whose
// intervals are disjoint share one.
#include <algorithm>

#include "compiler/optimiser/passes.h"
#include "compiler/optimiser/register_model.h"

namespace tavrine::compiler {

using bytecode::Instruction;

// False leaves `f` untouched, and the caller falls back to placement by interference; true means
// handled, even if no register was saved. The caller must have ruled out jumps, since the
// positions assume instructions run in index order.
bool compactStraightLineRegisters(registerCompactionScratch& scratch, bytecode::Function& f) {
  const int registers = f.Registers;
  const int parameters = f.Parameters;
  std::array<int, 256> start, end;
  start.fill(-1);
  end.fill(-1);
  std::array<bool, 256> defined{};
  for (int p = 0; p < parameters && p < 256; ++p) {
    defined[p] = true;
    start[p] = end[p] = 0;
  }
  // A read happens at 2l and a write at 2l + 1, so a value last read by an
  // instruction and one that instruction writes never overlap.
  for (size_t l = 0; l < f.Code.size(); ++l) {
    registerUse use = instructionRegisters(f.Code[l]);
    bool ok = true;
    const int at = static_cast<int>(2 * l);
    use.reads.each([&](uint8_t r) {
      if (r >= registers || !defined[r]) ok = false;
      else end[r] = std::max(end[r], at);
    });
    // A second write fails, as does writing a parameter. A value never read still occupies the
    // point of its write, so it cannot land on a live value.
    use.writes.each([&](uint8_t r) {
      if (r >= registers || defined[r]) ok = false;
      defined[r] = true;
      start[r] = end[r] = at + 1;
    });
    if (!ok) return false;
  }
  // Registers are placed singly below, which could scatter a window.
  for (const Instruction& in : f.Code)
    if (instructionWindow(in).present) return false;

  std::vector<linearRegisterComponent>& order = scratch.linear;
  order.clear();
  for (int r = 0; r < registers; ++r) {
    linearRegisterComponent c;
    c.root = static_cast<uint8_t>(r);
    c.minimum = c.maximum = r;
    c.start = start[r];
    c.end = end[r];
    c.pinned = r < parameters;
    c.referenced = defined[r];
    order.push_back(c);
  }
  // Parameters come first, so they hold their own numbers before other values look for room.
  std::sort(order.begin(), order.end(), [](const linearRegisterComponent& a, const linearRegisterComponent& b) {
    if (a.pinned != b.pinned) return a.pinned;
    if (a.start != b.start) return a.start < b.start;
    if (a.maximum - a.minimum != b.maximum - b.minimum) return a.maximum - a.minimum > b.maximum - b.minimum;
    return a.minimum < b.minimum;
  });

  std::array<uint8_t, 256> map{};
  int highest = parameters - 1;
  for (size_t i = 0; i < order.size(); ++i) {
    linearRegisterComponent& c = order[i];
    // Reading an undefined register has already failed, so no instruction uses the map entry left
    // at 0 here.
    if (!c.referenced) continue;
    const int span = c.maximum - c.minimum;
    const int limit = c.pinned ? c.minimum : 255 - span;
    int w = c.pinned ? c.minimum : 0;
    // Takes the lowest free register, checking everything placed again after each step up. Say r0
    // is the only parameter, instruction 0 computes r1 from r0, instruction 1 computes r2 from r1,
    // and instruction 2 returns r2: the intervals are [0,0], [1,2] and [3,4], so all three share
    // register 0 and the frame shrinks from 3 registers to 1.
    for (bool moved = true; moved;) {
      moved = false;
      for (size_t p = 0; p < i && !moved; ++p) {
        const linearRegisterComponent& placed = order[p];
        if (placed.base < 0) continue;
        bool timesOverlap = placed.start <= c.end && c.start <= placed.end;
        bool registersOverlap = placed.base <= w + span && w <= placed.base + (placed.maximum - placed.minimum);
        if (timesOverlap && registersOverlap) moved = true;
      }
      if (moved && ++w > limit) return false;
    }
    c.base = w;
    for (int x = c.minimum; x <= c.maximum; ++x) map[size_t(x)] = static_cast<uint8_t>(w + x - c.minimum);
    highest = std::max(highest, w + span);
  }
  if (highest + 1 >= registers) return true;
  f.Registers = static_cast<uint16_t>(highest + 1);
  for (Instruction& in : f.Code) in = rewriteInstructionRegisters(in, map);
  return true;
}

}  // namespace tavrine::compiler
