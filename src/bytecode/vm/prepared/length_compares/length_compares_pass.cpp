#include "bytecode/vm/prepared/length_compares/length_compares_pass.h"

#include "bytecode/vm/run_state.h"

namespace tavrine::bytecode::vm {

// The form of a LENGTH whose result the INT_COMPARE_JUMP_FALSE right
// after it compares, by the compare's relation and the length's side.
std::optional<PreparedOpcode> lengthCompareForm(const Function& fn, size_t at) {
  if (at + 1 >= fn.Code.size()) return std::nullopt;
  const Instruction& length = fn.Code[at];
  const Instruction& compare = fn.Code[at + 1];
  if (compare.Op != Opcode::INT_COMPARE_JUMP_FALSE || (compare.A != length.A && compare.B != length.A))
    return std::nullopt;
  const bool lengthFirst = compare.A == length.A;
  switch (compare.C) {
    case 5: return PreparedOpcode::LengthEqualJumpFalse;
    case 6: return lengthFirst ? PreparedOpcode::LengthLessJumpFalse : PreparedOpcode::LengthGreaterJumpFalse;
    case 7: return lengthFirst ? PreparedOpcode::LengthLessEqualJumpFalse : PreparedOpcode::LengthGreaterEqualJumpFalse;
    default: return std::nullopt;  // the plain compare refuses it
  }
}

}  // namespace tavrine::bytecode::vm
