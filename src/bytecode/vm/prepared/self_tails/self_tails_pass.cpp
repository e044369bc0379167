#include "bytecode/vm/prepared/self_tails/self_tails_pass.h"

#include <algorithm>

#include "bytecode/vm/prepared/int_constants/int_constants_pass.h"
#include "bytecode/vm/run_state.h"

namespace tavrine::bytecode::vm {

namespace {

// A direct tail call to another function of the program with its
// arguments in registers 0 and up, where nothing but the register count
// is left to ask at the call: the callee is not async, has no plan at its
// entry, and is no standard module's (a failure there is placed at this
// call, which the frame must note).
std::optional<PreparedOpcode> handOffForm(const Module& m, size_t index, const Instruction& in) {
  if (in.A != 0 || in.Imm < 0 || static_cast<size_t>(in.Imm) >= m.Functions.size()) return std::nullopt;
  const size_t target = static_cast<size_t>(in.Imm);
  const Function& callee = m.Functions[target];
  if (target == index || callee.Async || in.B != callee.Parameters) return std::nullopt;
  if (target < m.plans.intRangeFolds.size() && m.plans.intRangeFolds[target].enabled) return std::nullopt;
  if (target < m.plans.fourFieldUpdates.size() && m.plans.fourFieldUpdates[target]) return std::nullopt;
  if (callee.SourcePath.starts_with("std/")) return std::nullopt;
  return PreparedOpcode::TailHandOff;
}

}  // namespace

std::optional<PreparedOpcode> selfTailForm(const Module& m, const Function& fn, size_t index, size_t at,
                                           bool scalarTails) {
  const Instruction& in = fn.Code[at];
  if (in.Op == Opcode::TAIL_CALL_DIRECT) return handOffForm(m, index, in);
  if (!scalarTails) return std::nullopt;
  switch (in.Op) {
    case Opcode::TAIL_CALL_DIRECT_3:
      return static_cast<size_t>(in.Imm) == index ? std::optional(PreparedOpcode::SelfTailCall3) : std::nullopt;
    case Opcode::INT_ADD_REMAINDER_TAIL_SELF_3:
      return remainderMagicKnown(m, static_cast<int32_t>(IntAddRemainderTailSelf3Constant(in.Imm)))
                 ? std::optional(PreparedOpcode::IntAddRemainderTailSelf3)
                 : std::nullopt;
    default: return std::nullopt;
  }
}

std::optional<HandOffClears> handOffClears(const Module& m, const FrameFacts& caller, size_t registers, size_t at,
                                           const Instruction& in, std::vector<int8_t>& writesFirst) {
  const size_t target = static_cast<size_t>(in.Imm);
  if (target >= m.Functions.size()) return std::nullopt;
  const size_t callee = m.Functions[target].Registers;
  const size_t wider = std::max(registers, callee);
  if (writesFirst.size() != m.Functions.size()) writesFirst.assign(m.Functions.size(), -1);
  const bool proven = at < caller.handOffScalars.size() && caller.handOffScalars[at];
  if (proven && writesFirst[target] < 0) writesFirst[target] = frameFacts(m, target).writesBeforeReads ? 1 : 0;
  size_t from = in.B, to = wider;
  if (proven && writesFirst[target] == 1) {
    const RegisterSet& scalars = *caller.handOffScalars[at];
    while (from < registers && scalars.test(from)) ++from;
    to = from < registers ? registers : from;
  }
  if (to > 0xFF) return std::nullopt;
  return HandOffClears{static_cast<uint8_t>(from), static_cast<uint8_t>(to)};
}

}  // namespace tavrine::bytecode::vm
