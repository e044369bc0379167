/*
 * Solves a forward dataflow problem over one function's code with a worklist. The entry state
 * flows to instruction 0; each state taken from the list goes through `after`, and the result is
 * merged into the successors' states. Merging keeps only facts that hold on both sides, so a state
 * in `before` can only lose facts once it is set, which is why loops settle.
 */
#include "bytecode/vm/prepared/float_runs/known_kinds.h"

#include "bytecode/vm/run_state.h"

namespace tavrine::bytecode::vm {

namespace {

// What is known after `in`, given what is known before it. An instruction
// that completes proves what it tested of its operands and the kind of
// what it wrote; any instruction not listed here may write anything, so
// nothing is known after it.
std::optional<Kinds> after(const Module& m, const Instruction& in, Kinds s) {
  switch (operandClass(in.Op)) {
    case OperandClass::IntArithmetic:
    case OperandClass::IntCompare: {
      // Operands are recorded before the result, so the result wins when the registers coincide:
      // after r3 = r3 < r4, r3 is known as a Bool and no longer as an Int.
      s.ints.set(in.B).set(in.C);
      s.scalars.set(in.B).set(in.C);
      const bool arithmetic = operandClass(in.Op) == OperandClass::IntArithmetic;
      s.write(in.A, arithmetic, false, !arithmetic);
      return s;
    }
    case OperandClass::FloatArithmetic:
    case OperandClass::FloatCompare: {
      s.floats.set(in.B).set(in.C);
      s.scalars.set(in.B).set(in.C);
      const bool arithmetic = operandClass(in.Op) == OperandClass::FloatArithmetic;
      s.write(in.A, false, arithmetic, !arithmetic);
      return s;
    }
    case OperandClass::CompareJump:
      s.ints.set(in.A).set(in.B);
      s.scalars.set(in.A).set(in.B);
      return s;
    case OperandClass::Jump:
    case OperandClass::BoolJump: return s;
    default: break;
  }
  switch (in.Op) {
    case Opcode::INT_BINARY_CONST:
      s.ints.set(in.B);
      s.scalars.set(in.B);
      s.write(in.A, in.C <= 4, false, in.C > 4);
      return s;
    case Opcode::INT_TO_FLOAT:
      s.ints.set(in.B);
      s.scalars.set(in.B);
      s.write(in.A, false, true);
      return s;
    case Opcode::LOAD_CONST: {
      // An index outside the constants is treated as a String, which claims no kind for the
      // register.
      const bool known = in.Imm >= 0 && static_cast<size_t>(in.Imm) < m.Constants.size();
      const ConstantKind kind = known ? m.Constants[in.Imm].Kind : ConstantKind::String;
      s.write(in.A, kind == ConstantKind::Int, kind == ConstantKind::Float, kind == ConstantKind::Bool);
      return s;
    }
    case Opcode::MOVE: {
      // Read before the write, which would clear it when A and B are the same register. It is put
      // back afterwards because a register known only to hold no object has no kind bit for
      // `write` to derive that from.
      const bool scalar = s.scalars.test(in.B);
      s.write(in.A, s.ints.test(in.B), s.floats.test(in.B), s.bools.test(in.B));
      s.scalars.set(in.A, scalar);
      return s;
    }
    case Opcode::RECORD_FIELD_GET: {
      // A read that completes passed its kind check.
      const bool checks = RecordFieldReadChecks(in.C);
      const auto tag = static_cast<value::DynamicTag>(checks ? RecordFieldReadTag(in.C) : 0xFF);
      s.write(in.A, tag == value::DynamicTag::Int, tag == value::DynamicTag::Float, tag == value::DynamicTag::Bool);
      return s;
    }
    default: return std::nullopt;
  }
}

}  // namespace

std::vector<std::optional<Kinds>> knownKinds(const Module& m, const Function& fn) {
  const size_t n = fn.Code.size();
  std::vector<std::optional<Kinds>> before(n);
  std::vector<size_t> work;
  auto flow = [&](int64_t to, const Kinds& s) {
    if (to < 0 || static_cast<size_t>(to) >= n) return;  // the run fails there
    std::optional<Kinds>& at = before[to];
    if (!at) {
      at = s;
    } else {
      // A loop head first reached with r1 and r2 as Ints, then from its back edge with only r1,
      // keeps r1 and is queued again; an unchanged state is not, which ends the walk.
      Kinds met{at->ints & s.ints, at->floats & s.floats, at->bools & s.bools, at->scalars & s.scalars};
      if (met == *at) return;
      at = met;
    }
    work.push_back(static_cast<size_t>(to));
  };
  Kinds entry;
  for (size_t r = fn.Parameters; r < fn.Registers && r < entry.scalars.size(); ++r) entry.scalars.set(r);
  if (n != 0) flow(0, entry);
  while (!work.empty()) {
    const size_t i = work.back();
    work.pop_back();
    const Instruction& in = fn.Code[i];
    const Kinds s = *before[i];
    const std::optional<Kinds> next = after(m, in, s);
    // Empty sets still mark the successors as reached, unlike an absent state.
    const Kinds out = next ? *next : Kinds{};
    if (jumpsToImm(in.Op)) flow(in.Imm, out);
    // An instruction that may or may not jump passes the same state to its target and to the next
    // instruction.
    if (mayJumpToImm(in.Op) || (!jumpsToImm(in.Op) && !endsFlow(in.Op))) {
      flow(static_cast<int64_t>(i) + 1, out);
    }
  }
  return before;
}

}  // namespace tavrine::bytecode::vm
