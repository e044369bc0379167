// Register compaction: values whose lifetimes never overlap share a
// register, so a function needs fewer. Liveness is one backward sweep,
// exact only because every jump points forward; code with a loop is left
// alone. Windows (call arguments, elements, pairs) move as one group, and a
// group holding a parameter stays where it is.
#include <algorithm>

#include "compiler/optimiser/passes.h"
#include "compiler/optimiser/register_model.h"

namespace tavrine::compiler {

using bytecode::Instruction;
using bytecode::Opcode;

namespace {

// Whether the code is compactable, and whether it has any jump.
struct eligibility {
  bool supported = true;
  bool jumps = false;
};

eligibility supportsRegisterCompaction(const std::vector<Instruction>& code) {
  eligibility e;
  for (size_t i = 0; i < code.size(); ++i) {
    const Instruction& in = code[i];
    if (!bytecode::isOpcode(static_cast<uint8_t>(in.Op))) return {false, e.jumps};
    if (!isJump(in.Op)) continue;
    e.jumps = true;
    if (in.Imm <= int64_t(i) || !validJumpTarget(in.Imm, code.size())) return {false, true};
  }
  return e;
}

// Liveness into `liveIn` and interference: a register written at an
// instruction interferes with everything live after it. The entry writes
// the parameters and every register read before any write (those hold nil
// or an argument), so they interfere with all that is live at entry.
// Interference is gathered one way, as whole sets, and made symmetric once.
// Only the registers the code names (and the parameters) take part, so the
// work grows with the function, not with the frame's 256 registers: the
// answer is one past the highest of them, and the interference sets from
// there on stay empty.
int liveness(registerCompactionScratch& s, const bytecode::Function& f) {
  const std::vector<Instruction>& code = f.Code;
  const size_t n = code.size();
  s.liveIn.assign(n + 1, registerSet{});
  registerSet named;
  for (size_t k = n; k-- > 0;) {
    const Instruction& in = code[k];
    registerSet after;
    if (endsPath(in.Op)) {
    } else if (in.Op == Opcode::JUMP) {
      after = s.liveIn[size_t(in.Imm)];
    } else {
      after = s.liveIn[k + 1];
      if (isConditionalJump(in.Op)) after.unite(s.liveIn[size_t(in.Imm)]);
    }
    registerUse use = instructionRegisters(in);
    use.writes.each([&](uint8_t w) { s.interference[w].unite(after); });
    named.unite(use.writes);
    registerSet live = after;
    live.removeAll(use.writes);
    live.unite(use.reads);
    s.liveIn[k] = live;
  }
  const registerSet& atEntry = s.liveIn[0];
  registerSet entryDefined = atEntry;
  for (int p = 0; p < f.Parameters && p < 256; ++p) entryDefined.add(static_cast<uint8_t>(p));
  entryDefined.each([&](uint8_t w) { s.interference[w].unite(atEntry); });
  // Every register in an interference set was written somewhere or is
  // defined at entry.
  named.unite(entryDefined);
  int bound = 0;
  named.each([&](uint8_t r) { bound = r + 1; });
  for (int w = 0; w < bound; ++w) {
    auto r = static_cast<uint8_t>(w);
    s.interference[r].each([&](uint8_t v) { s.interference[v].add(r); });
  }
  for (int w = 0; w < bound; ++w) {
    registerSet self;
    self.add(static_cast<uint8_t>(w));
    s.interference[size_t(w)].removeAll(self);
  }
  return bound;
}

// Window groups as components, in order of their lowest register; false
// when a window reaches past the function's registers.
bool buildComponents(registerCompactionScratch& s, const bytecode::Function& f, registerGroups& groups) {
  const int registers = f.Registers;
  for (const Instruction& in : f.Code) {
    registerWindow w = instructionWindow(in);
    if (!w.present) continue;
    if (int64_t(w.base) + w.length > registers) return false;
    for (int64_t m = 1; m < w.length; ++m) groups.join(w.base, static_cast<uint8_t>(w.base + m));
  }
  std::array<int16_t, 256> componentOf;
  componentOf.fill(-1);
  s.components.clear();
  for (int l = 0; l < registers; ++l) {
    uint8_t root = groups.find(static_cast<uint8_t>(l));
    if (componentOf[root] < 0) {
      componentOf[root] = static_cast<int16_t>(s.components.size());
      registerComponent c;
      c.root = root;
      c.minimum = c.maximum = l;
      s.components.push_back(c);
    }
    registerComponent& c = s.components[size_t(componentOf[root])];
    c.members.add(static_cast<uint8_t>(l));
    c.minimum = std::min(c.minimum, l);
    c.maximum = std::max(c.maximum, l);
    c.pinned = c.pinned || l < f.Parameters;
  }
  for (registerComponent& c : s.components) {
    // A lone register (most are) never interferes with itself.
    if (c.minimum == c.maximum) {
      c.degree = s.interference[size_t(c.minimum)].size();
      continue;
    }
    registerSet neighbours;
    c.members.each([&](uint8_t x) { neighbours.unite(s.interference[x]); });
    neighbours.removeAll(c.members);  // a group's members are exactly the registers of its root
    c.degree = neighbours.size();
  }
  return true;
}

// The pairs of registers a MOVE joins (source and destination, both ways):
// a value placed where its move's other end is placed needs no move, and
// the pruning drops a move within one register.
struct moveAffinities {
  std::vector<std::pair<uint8_t, uint8_t>> pairs;
};

moveAffinities collectMoveAffinities(const std::vector<Instruction>& code) {
  moveAffinities a;
  for (const Instruction& in : code)
    if (in.Op == Opcode::MOVE && in.A != in.B) {
      a.pairs.emplace_back(in.A, in.B);
      a.pairs.emplace_back(in.B, in.A);
    }
  return a;
}

// Whether the group `c` fits at base `b`: no member interferes with what
// is already placed where it would go.
bool fitsAt(const registerCompactionScratch& s, const registerComponent& c, int b) {
  if (b < 0 || b + (c.maximum - c.minimum) > 255) return false;
  if (c.minimum == c.maximum) return !s.interference[size_t(c.minimum)].intersects(s.occupants[size_t(b)]);
  bool conflict = false;
  c.members.each([&](uint8_t x) {
    conflict = conflict || s.interference[x].intersects(s.occupants[size_t(b + x - c.minimum)]);
  });
  return !conflict;
}

// First fit, most constrained first; false when a group fits nowhere. A
// group whose member a MOVE joins to a register already placed tries that
// place first; a lone register placed by first fit passes over a place
// that an unplaced register it interferes with would take for its move.
// Every place taken still passes the interference test, so the choice
// changes only which moves are left.
bool placeComponents(registerCompactionScratch& s, const moveAffinities& moves, std::array<uint8_t, 256>& map,
                     int& highest) {
  std::sort(s.components.begin(), s.components.end(), [](const registerComponent& a, const registerComponent& b) {
    if (a.pinned != b.pinned) return a.pinned;
    if (a.maximum - a.minimum != b.maximum - b.minimum) return a.maximum - a.minimum > b.maximum - b.minimum;
    if (a.degree != b.degree) return a.degree > b.degree;
    return a.minimum < b.minimum;
  });
  // Only the places the last function filled hold anything.
  for (int r = 0; r < s.occupied; ++r) s.occupants[size_t(r)] = registerSet{};
  s.occupied = 0;
  map.fill(0);
  highest = -1;
  std::array<bool, 256> placed{};
  registerSet placedSet;
  // By place: the registers whose move's other end is placed there.
  std::array<registerSet, 256> wanted{};
  auto reservedAgainst = [&](const registerComponent& c, int b) {
    registerSet w = wanted[size_t(b)];
    w.removeAll(placedSet);
    return w.intersects(s.interference[size_t(c.minimum)]);
  };
  for (const registerComponent& c : s.components) {
    const int span = c.maximum - c.minimum;
    const int first = c.pinned ? c.minimum : 0;
    const int last = c.pinned ? c.minimum : 255 - span;
    int base = -1;
    if (!c.pinned)
      for (const auto& [x, partner] : moves.pairs) {
        if (!c.members.has(x) || !placed[partner]) continue;
        const int b = int(map[partner]) - (int(x) - c.minimum);
        if (b >= first && b <= last && fitsAt(s, c, b)) {
          base = b;
          break;
        }
      }
    if (span == 0 && base < 0 && !c.pinned) {
      const registerSet& conflicts = s.interference[size_t(c.minimum)];
      for (int b = first; b <= last; ++b)
        if (!conflicts.intersects(s.occupants[size_t(b)]) && !reservedAgainst(c, b)) {
          base = b;
          break;
        }
    }
    if (span == 0 && base < 0) {
      const registerSet& conflicts = s.interference[size_t(c.minimum)];
      for (int b = first; b <= last; ++b)
        if (!conflicts.intersects(s.occupants[size_t(b)])) {
          base = b;
          break;
        }
    }
    for (int b = first; span > 0 && b <= last && base < 0; ++b) {
      bool conflict = false;
      c.members.each([&](uint8_t x) {
        conflict = conflict || s.interference[x].intersects(s.occupants[size_t(b + x - c.minimum)]);
      });
      if (!conflict) base = b;
    }
    if (base < 0) return false;
    c.members.each([&](uint8_t x) {
      int to = base + x - c.minimum;
      map[x] = static_cast<uint8_t>(to);
      placed[x] = true;
      placedSet.add(x);
      for (const auto& [from, partner] : moves.pairs)
        if (from == x && !placed[partner]) wanted[size_t(to)].add(partner);
      s.occupants[size_t(to)].add(x);
      highest = std::max(highest, to);
      s.occupied = std::max(s.occupied, to + 1);
    });
  }
  return true;
}

}  // namespace

void compactFunctionRegisters(registerCompactionScratch& scratch, bytecode::Function& f) {
  if (f.Parameters >= f.Registers || f.Registers < 2 || f.Code.empty()) return;
  eligibility e = supportsRegisterCompaction(f.Code);
  if (!e.supported) return;
  if (!e.jumps && compactStraightLineRegisters(scratch, f)) return;
  // The interference sets are empty between functions: this one's are
  // emptied again whichever way it ends.
  struct emptyAfter {
    registerCompactionScratch& s;
    int bound;
    ~emptyAfter() {
      for (int r = 0; r < bound; ++r) s.interference[size_t(r)] = registerSet{};
    }
  } emptied{scratch, liveness(scratch, f)};
  registerGroups groups = newRegisterGroups();
  if (!buildComponents(scratch, f, groups)) return;
  std::array<uint8_t, 256> map;
  int highest = -1;
  if (!placeComponents(scratch, collectMoveAffinities(f.Code), map, highest) || highest + 1 >= f.Registers) return;
  f.Registers = static_cast<uint16_t>(highest + 1);
  for (Instruction& in : f.Code) in = rewriteInstructionRegisters(in, map);
}

}  // namespace tavrine::compiler
