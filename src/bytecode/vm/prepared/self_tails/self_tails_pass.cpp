#include "bytecode/vm/prepared/self_tails/self_tails_pass.h"

#include "bytecode/vm/prepared/int_constants/int_constants_pass.h"
#include "bytecode/vm/run_state.h"

namespace tavrine::bytecode::vm {

std::optional<PreparedOpcode> selfTailForm(const Module& m, const Function& fn, size_t index, size_t at,
                                           bool scalarTails) {
  const Instruction& in = fn.Code[at];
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

}  // namespace tavrine::bytecode::vm
