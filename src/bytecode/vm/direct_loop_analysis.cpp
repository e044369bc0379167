// Which returns of a direct-loop function leave a frame that holds no
// object: the loop then returns by filling the registers with nil instead
// of testing each for a reference to release.
#include <bitset>
#include <vector>

#include "bytecode/vm/run_state.h"

namespace tavrine::bytecode::vm {

namespace {

// Registers that hold no object (nil or a scalar) before an instruction.
using Scalars = std::bitset<256>;

bool scalarConstant(const Constant& c) {
  return c.Kind == ConstantKind::Bool || c.Kind == ConstantKind::Int || c.Kind == ConstantKind::Float;
}

}  // namespace

// The frame starts with its parameters unknown and every other register
// nil. An instruction that completes in the loop has proven its operands
// Int (or Bool for JUMP_FALSE): the loop leaves it to the full loop
// otherwise, and the full loop fails the run there. A call's result is
// unknown. The frames that the loop returns from ran in it from their
// first instruction, so these facts hold for them.
bool directLoopReturnsClean(const Module& m, size_t index) {
  const Function& fn = m.Functions[index];
  const size_t n = fn.Code.size();
  std::vector<Scalars> before(n);
  std::vector<bool> reached(n, false);
  std::vector<size_t> work;
  auto flow = [&](size_t to, const Scalars& s) {
    if (to >= n) return false;
    if (!reached[to]) {
      reached[to] = true;
      before[to] = s;
    } else {
      Scalars met = before[to] & s;
      if (met == before[to]) return true;
      before[to] = met;
    }
    work.push_back(to);
    return true;
  };
  Scalars entry;
  for (size_t r = fn.Parameters; r < fn.Registers && r < entry.size(); ++r) entry.set(r);
  flow(0, entry);
  while (!work.empty()) {
    const size_t i = work.back();
    work.pop_back();
    const Instruction& in = fn.Code[i];
    Scalars s = before[i];
    switch (in.Op) {
      case Opcode::LOAD_CONST:
        s.set(in.A, static_cast<size_t>(in.Imm) < m.Constants.size() && scalarConstant(m.Constants[in.Imm]));
        break;
      case Opcode::MOVE: s.set(in.A, s.test(in.B)); break;
      case Opcode::ADD_INT:
      case Opcode::SUBTRACT_INT:
      case Opcode::MULTIPLY_INT:
      case Opcode::EQUAL_INT:
      case Opcode::LESS_INT:
      case Opcode::LESS_EQUAL_INT:
        s.set(in.B).set(in.C).set(in.A);
        break;
      case Opcode::INT_BINARY_CONST: s.set(in.B).set(in.A); break;
      case Opcode::INT_COMPARE_JUMP_FALSE:
        s.set(in.A).set(in.B);
        if (!flow(static_cast<size_t>(in.Imm), s)) return false;
        break;
      case Opcode::JUMP:
        if (!flow(static_cast<size_t>(in.Imm), s)) return false;
        continue;
      case Opcode::JUMP_FALSE:
        s.set(in.A);
        if (!flow(static_cast<size_t>(in.Imm), s)) return false;
        break;
      case Opcode::CALL_DIRECT: s.reset(in.A); break;
      case Opcode::RETURN:
        // The returned register is moved out; every other must be clean.
        s.set(in.A);
        for (size_t r = 0; r < fn.Registers && r < s.size(); ++r)
          if (!s.test(r)) return false;
        continue;
      default: return false;
    }
    if (!flow(i + 1, s)) return false;
  }
  return true;
}

}  // namespace tavrine::bytecode::vm
