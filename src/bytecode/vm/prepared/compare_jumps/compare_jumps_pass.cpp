#include "bytecode/vm/prepared/compare_jumps/compare_jumps_pass.h"

#include "bytecode/vm/run_state.h"

namespace tavrine::bytecode::vm {

// A comparison whose result the JUMP_FALSE right after it tests, by its
// form where nothing is known of its operands, or nothing.
std::optional<PreparedOpcode> compareJumpForm(const Function& fn, size_t at) {
  const Instruction& in = fn.Code[at];
  if (at + 1 >= fn.Code.size() || fn.Code[at + 1].Op != Opcode::JUMP_FALSE || fn.Code[at + 1].A != in.A)
    return std::nullopt;
  switch (in.Op) {
    case Opcode::EQUAL_INT: return PreparedOpcode::EqualIntJumpFalse;
    case Opcode::LESS_INT: return PreparedOpcode::LessIntJumpFalse;
    case Opcode::LESS_EQUAL_INT: return PreparedOpcode::LessEqualIntJumpFalse;
    case Opcode::EQUAL_FLOAT: return PreparedOpcode::EqualFloatJumpFalse;
    case Opcode::LESS_FLOAT: return PreparedOpcode::LessFloatJumpFalse;
    case Opcode::LESS_EQUAL_FLOAT: return PreparedOpcode::LessEqualFloatJumpFalse;
    case Opcode::INT_BINARY_CONST:
      return in.C >= 5 && in.C <= 8 ? std::optional(PreparedOpcode::IntConstCompareJumpFalse) : std::nullopt;
    case Opcode::EQUAL_STRING: return PreparedOpcode::EqualStringJumpFalse;
    default: return std::nullopt;
  }
}

}  // namespace tavrine::bytecode::vm
