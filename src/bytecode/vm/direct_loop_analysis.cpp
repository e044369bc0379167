// What the direct-call loop may skip at a return. When every return of a
// function leaves a frame that holds no object, the loop need not test each
// register for a reference to release; when, besides, the function writes
// every register before reading it, the scalars its frame leaves are never
// seen by the next frame of the function in that slot, and the loop leaves
// them there.
#include "bytecode/vm/register_flow.h"
#include "bytecode/vm/run_state.h"

namespace tavrine::bytecode::vm {

// The frame starts with its parameters written but unknown and every other
// register nil. An instruction that completes in the loop has proven its operands
// Int (or Bool for JUMP_FALSE): the loop leaves it to the full loop
// otherwise, and the full loop fails the run there. A call's result is
// unknown. The frames that the loop returns from ran in it from their
// first instruction, so these facts hold for them.
uint8_t directLoopReturnTraits(const Module& m, size_t index) {
  const Function& fn = m.Functions[index];
  // A jump outside the code refuses the function.
  RegisterFlow paths(fn);
  bool writesFirst = true;
  size_t i;
  RegisterFacts s;
  while (paths.next(i, s)) {
    const Instruction& in = fn.Code[i];
    auto reads = [&](size_t r) {
      if (!s.written.test(r)) writesFirst = false;
    };
    auto writes = [&](size_t r, bool scalar) { s.write(r, scalar); };
    switch (in.Op) {
      case Opcode::LOAD_CONST:
        writes(in.A, scalarConstant(m, in.Imm, false));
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
        if (!paths.flow(in.Imm, s)) return 0;
        break;
      case Opcode::JUMP:
        if (!paths.flow(in.Imm, s)) return 0;
        continue;
      case Opcode::JUMP_FALSE:
        reads(in.A);
        s.scalars.set(in.A);
        if (!paths.flow(in.Imm, s)) return 0;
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
    if (!paths.flow(static_cast<int64_t>(i) + 1, s)) return 0;
  }
  return writesFirst ? kCleanReturns | kWritesBeforeReads : kCleanReturns;
}

}  // namespace tavrine::bytecode::vm
