/*
 * Matches a CALL and its jump by opcodes and registers alone; the handler tests the operand values
 * at run time and otherwise runs the plain CALL.
 */
#include "bytecode/vm/prepared/call_jumps/call_jumps_pass.h"

#include "bytecode/vm/run_state.h"

namespace tavrine::bytecode::vm {

std::optional<PreparedOpcode> callJumpForm(const Function& fn, size_t at) {
  const Instruction& in = fn.Code[at];
  if (in.Op != Opcode::CALL || in.Imm != 2 || at + 1 >= fn.Code.size()) return std::nullopt;
  const Instruction& next = fn.Code[at + 1];
  // The handler jumps on the answer itself, so a JUMP_FALSE testing another register must not
  // match.
  return next.Op == Opcode::JUMP_FALSE && next.A == in.A ? std::optional(PreparedOpcode::CallJumpFalse)
                                                         : std::nullopt;
}

}  // namespace tavrine::bytecode::vm
