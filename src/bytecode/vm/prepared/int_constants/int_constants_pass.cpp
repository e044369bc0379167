#include "bytecode/vm/prepared/int_constants/int_constants_pass.h"

#include "bytecode/vm/run_state.h"

namespace tavrine::bytecode::vm {

// An INT_BINARY_CONST of arithmetic with a JUMP not to the entry after it.
std::optional<PreparedOpcode> intConstThenJumpForm(const Function& fn, size_t at) {
  const Instruction& in = fn.Code[at];
  if (at + 1 >= fn.Code.size() || in.Op != Opcode::INT_BINARY_CONST || in.C > 4) return std::nullopt;
  const Instruction& jump = fn.Code[at + 1];
  return jump.Op == Opcode::JUMP && jump.Imm != 0 ? std::optional(PreparedOpcode::IntConstThenJump) : std::nullopt;
}

// Whether constant `index` is a non-zero Int divisor with its magic (a
// changed constant changes the prepared code, which is then dropped).
bool remainderMagicKnown(const Module& m, int32_t index) {
  const auto k = static_cast<size_t>(index);
  if (index < 0 || k >= m.plans.intRemainders.size() || k >= m.Constants.size()) return false;
  const intRemainderMagic& magic = m.plans.intRemainders[k];
  return magic.valid && m.Constants[k].Kind == ConstantKind::Int && magic.divisor == m.Constants[k].Int &&
         magic.divisor != 0;
}

}  // namespace tavrine::bytecode::vm
