// Whether a self tail call may leave the registers above its arguments as
// they are. The call restarts the frame, whose registers above the
// parameters would be nil at a first entry. When the function writes each
// of them before reading it on every path, and every self tail call leaves
// only scalars there (nothing whose release or sharing matters), clearing
// them changes nothing the function can see: the next pass overwrites them
// unread, and the frame's return clears them as usual.
//
// Only instructions whose register effects are exactly known and that
// neither keep state in the frame (a pending collection operation) nor read
// a register's old value are accepted; any other instruction refuses.
#include "bytecode/vm/self_tail_analysis.h"

#include "bytecode/vm/register_flow.h"
#include "bytecode/vm/run_state.h"
#include "value/dynamic_tag.h"

namespace tavrine::bytecode::vm {

namespace {

// Instructions reading B and C and writing a scalar (an Int, a Float or a
// Bool) into A when they complete.
bool binaryScalar(Opcode op) {
  switch (operandClass(op)) {
    case OperandClass::IntArithmetic:
    case OperandClass::IntCompare:
    case OperandClass::NumberArithmetic:
    case OperandClass::NumberCompare:
    case OperandClass::FloatArithmetic:
    case OperandClass::FloatCompare:
    case OperandClass::MixedCompare: return true;
    default: return false;
  }
}

// Of those, the ones that fail unless both operand registers hold an Int
// (or both a Float): once one completes, its operands are known scalars
// whatever wrote them (an element read, a call's result).
bool checksScalarOperands(Opcode op) {
  switch (op) {
    case Opcode::ADD_INT:
    case Opcode::SUBTRACT_INT:
    case Opcode::MULTIPLY_INT:
    case Opcode::DIVIDE_INT:
    case Opcode::REMAINDER_INT:
    case Opcode::EQUAL_INT:
    case Opcode::LESS_INT:
    case Opcode::LESS_EQUAL_INT:
    case Opcode::ADD_FLOAT:
    case Opcode::SUBTRACT_FLOAT:
    case Opcode::MULTIPLY_FLOAT:
    case Opcode::DIVIDE_FLOAT:
    case Opcode::EQUAL_FLOAT:
    case Opcode::LESS_FLOAT:
    case Opcode::LESS_EQUAL_FLOAT: return true;
    default: return false;
  }
}

// ... reading B only.
bool unaryScalar(Opcode op) {
  switch (op) {
    case Opcode::NOT_BOOL:
    case Opcode::INT_TO_FLOAT:
    case Opcode::INT_BINARY_CONST:
    case Opcode::INT_REMAINDER_PREDICATE_CONST: return true;
    default: return false;
  }
}

// Whether constant `k` is loaded as an immortal String: the run's
// constant registers hold it, and nothing counts or frees it.
bool immortalConstant(const Module& m, int64_t k) {
  if (k < 0 || m.plans.constantRegisters.size() != m.Constants.size() || static_cast<size_t>(k) >= m.Constants.size())
    return false;
  const value::Object* o = m.plans.constantRegisters[static_cast<size_t>(k)].object();
  return o && o->counting() == value::Object::Counting::Immortal;
}

// The dynamic tags whose unboxing leaves a scalar.
bool scalarTag(int32_t imm) {
  const auto tag = static_cast<value::DynamicTag>(imm & 0xFF);
  return tag == value::DynamicTag::Int || tag == value::DynamicTag::Float || tag == value::DynamicTag::Bool;
}

bool callsItselfInTail(const Function& fn, size_t index) {
  for (const Instruction& in : fn.Code)
    if (in.Op == Opcode::INT_ADD_REMAINDER_TAIL_SELF_3 ||
        ((in.Op == Opcode::TAIL_CALL_DIRECT || in.Op == Opcode::TAIL_CALL_DIRECT_3) &&
         static_cast<size_t>(in.Imm) == index))
      return true;
  return false;
}

}  // namespace

FrameFacts frameFacts(const Module& m, size_t index, bool constantStrings) {
  FrameFacts facts;
  const Function& fn = m.Functions[index];
  const size_t n = fn.Code.size();
  if (fn.Async || n == 0 || fn.Registers > RegisterSet().size()) return facts;
  // A plan at the entry reads the frame as the plain instructions leave it.
  if (index < m.plans.intRangeFolds.size() && m.plans.intRangeFolds[index].enabled) return facts;
  if (index < m.plans.fourFieldUpdates.size() && m.plans.fourFieldUpdates[index]) return facts;
  const bool selfCalls = callsItselfInTail(fn, index);
  facts.handOffScalars.resize(n);
  // A jump outside the code is not followed: the run fails there.
  RegisterFlow paths(fn);
  bool ok = true, tails = selfCalls;
  size_t i;
  RegisterFacts s;
  while (ok && paths.next(i, s)) {
    const Instruction& in = fn.Code[i];
    auto reads = [&](size_t r) {
      if (r >= RegisterSet().size() || !s.written.test(r)) ok = false;
    };
    auto writes = [&](size_t r, bool scalar) { s.write(r, scalar); };
    // A self tail call with `count` arguments: the registers above them
    // must hold no object, but for those of a window the arguments move
    // out of (left nil).
    auto selfTail = [&](size_t count, size_t windowFrom = 0, size_t windowTo = 0) {
      if (count != fn.Parameters) tails = false;
      for (size_t r = count; r < fn.Registers; ++r)
        if (!s.scalars.test(r) && !(r >= windowFrom && r < windowTo)) tails = false;
    };
    const Opcode op = in.Op;
    if (binaryScalar(op)) {
      reads(in.B);
      reads(in.C);
      if (checksScalarOperands(op)) {
        s.scalars.set(in.B);
        s.scalars.set(in.C);
      }
      writes(in.A, true);
      paths.flow(static_cast<int64_t>(i) + 1, s);
      continue;
    }
    if (unaryScalar(op)) {
      reads(in.B);
      // But for INT_TO_FLOAT (which converts other kinds), each fails
      // unless its operand is a Bool or an Int.
      if (op != Opcode::INT_TO_FLOAT) s.scalars.set(in.B);
      writes(in.A, true);
      paths.flow(static_cast<int64_t>(i) + 1, s);
      continue;
    }
    switch (op) {
      case Opcode::LOAD_CONST:
        writes(in.A, scalarConstant(m, in.Imm, true) || (constantStrings && immortalConstant(m, in.Imm)));
        paths.flow(static_cast<int64_t>(i) + 1, s);
        break;
      // A record's field reads and its making: a field read may hold an
      // object until it is unboxed to a scalar (boxing keeps the value, as
      // MOVE copies it).
      case Opcode::RECORD_GET:
        reads(in.B);
        reads(in.C);
        writes(in.A, false);
        paths.flow(static_cast<int64_t>(i) + 1, s);
        break;
      // An element read may leave an object (a vector of Strings) until
      // a checked operation proves it a scalar; it keeps nothing in the
      // frame.
      case Opcode::VECTOR_GET:
        reads(in.B);
        reads(in.C);
        writes(in.A, false);
        paths.flow(static_cast<int64_t>(i) + 1, s);
        break;
      case Opcode::LENGTH:
        reads(in.B);
        writes(in.A, true);
        paths.flow(static_cast<int64_t>(i) + 1, s);
        break;
      case Opcode::UNBOX_DYNAMIC:
        reads(in.B);
        writes(in.A, scalarTag(in.Imm));
        paths.flow(static_cast<int64_t>(i) + 1, s);
        break;
      case Opcode::RECORD_FIELD_GET:
        reads(in.B);
        writes(in.A, RecordFieldReadChecks(in.C) && scalarTag(RecordFieldReadTag(in.C)));
        paths.flow(static_cast<int64_t>(i) + 1, s);
        break;
      case Opcode::MAKE_RECORD:
        for (size_t k = 0; k < 2 * static_cast<size_t>(in.C); ++k) reads(static_cast<size_t>(in.B) + k);
        writes(in.A, false);
        paths.flow(static_cast<int64_t>(i) + 1, s);
        break;
      case Opcode::MOVE:
      case Opcode::BOX_DYNAMIC:
        reads(in.B);
        writes(in.A, s.scalars.test(in.B));
        paths.flow(static_cast<int64_t>(i) + 1, s);
        break;
      case Opcode::CALL_DIRECT:
        for (size_t k = 0; k < in.C; ++k) reads(static_cast<size_t>(in.B) + k);
        writes(in.A, false);
        paths.flow(static_cast<int64_t>(i) + 1, s);
        break;
      case Opcode::JUMP:
        paths.flow(in.Imm, s);
        break;
      // Past it, on either path, A is a Bool.
      case Opcode::JUMP_FALSE:
        reads(in.A);
        s.scalars.set(in.A);
        paths.flow(in.Imm, s);
        paths.flow(static_cast<int64_t>(i) + 1, s);
        break;
      // Past it, on either path, both operands are Ints.
      case Opcode::INT_COMPARE_JUMP_FALSE:
        reads(in.A);
        reads(in.B);
        s.scalars.set(in.A);
        s.scalars.set(in.B);
        paths.flow(in.Imm, s);
        paths.flow(static_cast<int64_t>(i) + 1, s);
        break;
      case Opcode::RETURN:
        reads(in.A);
        break;
      case Opcode::INT_RETURN:
        reads(in.A);
        reads(in.B);
        break;
      case Opcode::TAIL_CALL_DIRECT:
        for (size_t k = 0; k < in.B; ++k) reads(static_cast<size_t>(in.A) + k);
        if (static_cast<size_t>(in.Imm) == index) {
          // Arguments in a window above the parameters move down.
          if (in.A >= in.B) selfTail(in.B, in.A, static_cast<size_t>(in.A) + in.B);
          else selfTail(in.B);
        } else {
          facts.handOffScalars[i] = s.scalars;
        }
        break;
      case Opcode::TAIL_CALL_DIRECT_3:
        reads(in.A);
        reads(in.B);
        reads(in.C);
        if (static_cast<size_t>(in.Imm) == index) selfTail(3);
        break;
      case Opcode::INT_ADD_REMAINDER_TAIL_SELF_3:
        reads(in.A);
        reads(in.B);
        reads(in.C);
        reads(IntAddRemainderTailSelf3Second(in.Imm));
        selfTail(3);
        break;
      default: ok = false;
    }
  }
  if (!ok) return FrameFacts{};
  facts.writesBeforeReads = true;
  facts.selfTailsLeaveScalars = tails;
  return facts;
}

bool selfTailsLeaveScalars(const Module& m, size_t index, bool constantStrings) {
  if (!callsItselfInTail(m.Functions[index], index)) return false;
  return frameFacts(m, index, constantStrings).selfTailsLeaveScalars;
}


}  // namespace tavrine::bytecode::vm
