// What the direct-call loop may skip at a return. When every return of a
// function leaves a frame that holds no object, the loop need not test each
// register for a reference to release; when, besides, the function writes
// every register before reading it, the scalars its frame leaves are never
// seen by the next frame of the function in that slot, and the loop leaves
// them there.
#include <bitset>
#include <vector>

#include "bytecode/vm/run_state.h"

namespace tavrine::bytecode::vm {

namespace {

using Registers = std::bitset<256>;
// Before an instruction: the registers that hold no object (nil or a
// scalar), and those written since the frame began (parameters included).
struct State {
  Registers scalars;
  Registers written;
};

bool scalarConstant(const Constant& c) {
  return c.Kind == ConstantKind::Bool || c.Kind == ConstantKind::Int || c.Kind == ConstantKind::Float;
}

}  // namespace

// The frame starts with its parameters written but unknown and every other
// register nil. An instruction that completes in the loop has proven its operands
// Int (or Bool for JUMP_FALSE): the loop leaves it to the full loop
// otherwise, and the full loop fails the run there. A call's result is
// unknown. The frames that the loop returns from ran in it from their
// first instruction, so these facts hold for them.
uint8_t directLoopReturnTraits(const Module& m, size_t index) {
  const Function& fn = m.Functions[index];
  const size_t n = fn.Code.size();
  std::vector<State> before(n);
  std::vector<bool> reached(n, false);
  std::vector<size_t> work;
  bool writesFirst = true;
  auto flow = [&](size_t to, const State& s) {
    if (to >= n) return false;
    if (!reached[to]) {
      reached[to] = true;
      before[to] = s;
    } else {
      State met{before[to].scalars & s.scalars, before[to].written & s.written};
      if (met.scalars == before[to].scalars && met.written == before[to].written) return true;
      before[to] = met;
    }
    work.push_back(to);
    return true;
  };
  State entry;
  for (size_t r = 0; r < fn.Registers && r < entry.scalars.size(); ++r) {
    if (r < fn.Parameters) entry.written.set(r);
    else entry.scalars.set(r);
  }
  flow(0, entry);
  while (!work.empty()) {
    const size_t i = work.back();
    work.pop_back();
    const Instruction& in = fn.Code[i];
    State s = before[i];
    auto reads = [&](size_t r) {
      if (!s.written.test(r)) writesFirst = false;
    };
    auto writes = [&](size_t r, bool scalar) {
      s.written.set(r);
      s.scalars.set(r, scalar);
    };
    switch (in.Op) {
      case Opcode::LOAD_CONST:
        writes(in.A, static_cast<size_t>(in.Imm) < m.Constants.size() && scalarConstant(m.Constants[in.Imm]));
        break;
      case Opcode::MOVE:
        reads(in.B);
        writes(in.A, s.scalars.test(in.B));
        break;
      case Opcode::ADD_INT:
      case Opcode::SUBTRACT_INT:
      case Opcode::MULTIPLY_INT:
      case Opcode::EQUAL_INT:
      case Opcode::LESS_INT:
      case Opcode::LESS_EQUAL_INT:
        reads(in.B);
        reads(in.C);
        s.scalars.set(in.B).set(in.C);
        writes(in.A, true);
        break;
      case Opcode::INT_BINARY_CONST:
        reads(in.B);
        s.scalars.set(in.B);
        writes(in.A, true);
        break;
      case Opcode::INT_COMPARE_JUMP_FALSE:
        reads(in.A);
        reads(in.B);
        s.scalars.set(in.A).set(in.B);
        if (!flow(static_cast<size_t>(in.Imm), s)) return 0;
        break;
      case Opcode::JUMP:
        if (!flow(static_cast<size_t>(in.Imm), s)) return 0;
        continue;
      case Opcode::JUMP_FALSE:
        reads(in.A);
        s.scalars.set(in.A);
        if (!flow(static_cast<size_t>(in.Imm), s)) return 0;
        break;
      case Opcode::CALL_DIRECT:
        for (size_t k = 0; k < in.C; ++k) reads(in.B + k);
        writes(in.A, false);
        break;
      case Opcode::RETURN:
        // The returned register is moved out; every other must be clean.
        reads(in.A);
        s.scalars.set(in.A);
        for (size_t r = 0; r < fn.Registers && r < s.scalars.size(); ++r)
          if (!s.scalars.test(r)) return 0;
        continue;
      default: return 0;
    }
    if (!flow(i + 1, s)) return 0;
  }
  return writesFirst ? kCleanReturns | kWritesBeforeReads : kCleanReturns;
}

}  // namespace tavrine::bytecode::vm
