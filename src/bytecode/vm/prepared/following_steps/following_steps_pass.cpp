#include "bytecode/vm/prepared/following_steps/following_steps_pass.h"

#include "bytecode/vm/run_state.h"

namespace tavrine::bytecode::vm {

// The form of an instruction run with the next one, which reads its
// result at once, or nothing.
std::optional<PreparedOpcode> followingStepForm(const Function& fn, size_t at) {
  if (at + 1 >= fn.Code.size()) return std::nullopt;
  const Instruction& in = fn.Code[at];
  const Instruction& next = fn.Code[at + 1];
  switch (in.Op) {
    case Opcode::STRING_SPLIT:
      return next.Op == Opcode::LENGTH && next.A == in.A && next.B == in.A ? std::optional(PreparedOpcode::SplitLength)
                                                                           : std::nullopt;
    case Opcode::SLICE:
      return next.Op == Opcode::VECTOR_CONCAT ? std::optional(PreparedOpcode::SliceConcat) : std::nullopt;
    case Opcode::RECORD_GET:
      return next.Op == Opcode::UNBOX_DYNAMIC && next.B == in.A ? std::optional(PreparedOpcode::FieldUnbox)
                                                                : std::nullopt;
    default: return std::nullopt;
  }
}

}  // namespace tavrine::bytecode::vm
